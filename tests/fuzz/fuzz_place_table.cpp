// Fuzzes the relay's place table reader: any bytes either give a table the relay can follow without
// further checks, which reads back the same once written out again, or are refused with a reason.
#include "relay/core/page_writer.h"
#include "relay/core/place_table.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string why;
    const std::optional<relay::PlaceTable> table = relay::PlaceTable::parse(bytes, why);
    if (!table) {
        check(!why.empty());
        return 0;
    }
    check(why.empty());
    check(table->size() > 0 && table->size() == table->places().size());

    std::string again;
    int32_t previous = 0;
    for (const relay::Place& place : table->places()) {
        check(place.code > previous && place.code <= 99999);
        previous = place.code;
        check(table->find(place.code) == &place);
        check(table->find(place.code - 1) == nullptr || table->find(place.code - 1)->code == place.code - 1);
        check(place.official.size() == 5 && !place.name.empty());
        check(place.department.size() == 2 || place.department.size() == 3);
        // What the relay does with a place: follow its parent once and land on a current commune.
        if (place.parent != 0) {
            const relay::Place* parent = table->find(place.parent);
            check(parent != nullptr && parent != &place && parent->parent == 0);
        }
        again += relay::fiveDigits(place.code) + ';' + place.official + ';' + place.department + ';' +
                 (place.parent != 0 ? relay::fiveDigits(place.parent) : std::string()) + ';' + place.name + '\n';
    }
    check(table->find(0) == nullptr);

    std::string whyAgain;
    const std::optional<relay::PlaceTable> back = relay::PlaceTable::parse(again, whyAgain);
    check(back.has_value() && back->size() == table->size());
    for (size_t i = 0; i < table->size(); ++i) {
        const relay::Place& a = table->places()[i];
        const relay::Place& b = back->places()[i];
        check(a.code == b.code && a.official == b.official && a.department == b.department && a.name == b.name &&
              a.parent == b.parent);
    }
    return 0;
}
