// Parser throughput on large generated town pages, beside a plain search over the same bytes.
#include "viewer/core/forecast.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <ctime>

namespace {

// Processor time of this thread: other work on a busy machine does not count against the parser.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Navigation markup of the kind that pads a real page: every clean-up rule has work in it.
const std::string kFiller =
    "<tr><td class=\"menu\"><a href=\"/FR/regions/r12.jsp\">R&eacute;gion&nbsp;12</a></td>"
    "<td>   <b>Alpes</b>    du&nbsp;Nord l&#39;hiver</td></tr> "
    "<TR><TD CLASS=\"x\">Neige &agrave; 1200&deg; m</TD><td><br>   <strong>info</strong></td></tr> "
    "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.</p>  ";

std::string makePage(size_t size)
{
    const std::string head = "<html><head><title>Meteo France - Pr&eacute;visions ville: Annecy</title></head><body> ";
    const std::string forecast =
        "<table><tr><td class=\"l\"><b>Station de r\xE9" "f\xE9rence :</b></td><td class=\"v\">Annecy-Meythet (74)</td></tr>"
        "<tr><td class=\"l\"><font>Mis &agrave; jour le 12/03/2005 &agrave; 06h00</font></td></tr></table> "
        "<h2>Pr&eacute;vision pour le <span>samedi 12 mars</span></h2> "
        "<td class=\"l\">Soleil :</td><td class=\"v\">lever 07h05 - coucher 18h52 (heure l&eacute;gale)</td> "
        "<td class=\"l\">Temp&eacute;ratures :</td><td class=\"v\">mini -2&deg;C / maxi 9&deg;C</TD> "
        "<img src=\"images/j_soleil.gif\"> "
        "<td class=\"l\">Heure locale :</td><td class=\"h\">06h00</td><td class=\"h\">12h00</td>"
        "<td class=\"h\">18h00</td><td class=\"h\">00h00</td></TR> "
        "<td class=\"l\">Temps sensible</td><td><img src=\"a.gif\"></td><td><img src=\"b.gif\"></td>"
        "<td><img src=\"c.gif\"></td><td><img src=\"d.gif\"></td></TR> "
        "<td class=\"l\">Temp\xE9rature (\xB0" "C)</td><td class=\"t\">-1</td><td class=\"t\">8</td>"
        "<td class=\"t\">5</td><td class=\"t\">-3</td></TR> "
        "<td class=\"l\">Direction du vent</td><td><BR>N</td><td><BR>NE</td><td><BR>E</td><td><BR>SE</td></TR> "
        "<td class=\"l\">Vitesse du vent (km/h)</td><td class=\"v\">25 km/h</td><td class=\"v\">10 km/h</td>"
        "<td class=\"v\">5 km/h</td><td class=\"v\">40 km/h</td></TR></table> "
        "<a href=\"suite\">PLUS DE PR&Eacute;VISIONS</a></body></html>";
    std::string page = head;
    page.reserve(size + kFiller.size());
    while (page.size() + forecast.size() < size)
        page.append(kFiller, 0, std::min(kFiller.size(), size - forecast.size() - page.size()));
    page += forecast;
    return page;
}

// Best of several runs, in seconds.
template <typename Run>
double bestOf(int runs, Run run)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double start = threadSeconds();
        run();
        best = std::min(best, threadSeconds() - start);
    }
    return best;
}

double parseSeconds(const std::string& page, int runs)
{
    Forecast f;
    return bestOf(runs, [&] {
        f.Page = page;
        f.Parse("http://b/");
        if (f.WindSpeed[3] != "40 ") {
            std::fprintf(stderr, "parser_bench: the generated page did not parse\n");
            std::exit(1);
        }
    });
}

double copySeconds(const std::string& page, int runs)
{
    std::string copy;
    return bestOf(runs, [&] { copy = page; });
}

double scanSeconds(const std::string& page, int runs)
{
    volatile size_t sink = 0;
    return bestOf(runs, [&] { sink = sink + page.find("</never>"); });
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const double mb = 1024.0 * 1024.0;
    auto rate = [mb](const std::string& page, double seconds) { return static_cast<double>(page.size()) / mb / seconds; };
    const std::string small = makePage(1 << 20);
    const std::string large = makePage(8 << 20);

    // Parse time includes copying the page into the record, as a download would have.
    // The small page gets as many runs as it takes to cover as many bytes, so both best times
    // come out of samples of equal weight.
    const double t1 = parseSeconds(small, runs * 8);
    const double t8 = parseSeconds(large, runs);
    // One '<' left open before a removable tag sends the page down the rule-by-rule clean-up.
    const std::string odd = "<x<b>" + large;
    const double tOdd = parseSeconds(odd, std::max(1, runs / 3));
    const double c1 = copySeconds(small, runs);
    const double c8 = copySeconds(large, runs);
    const double s8 = scanSeconds(large, runs);

    std::printf("%-28s %12s %12s\n", "", "1 MB page", "8 MB page");
    std::printf("%-28s %9.2f ms %9.2f ms\n", "parse (best, thread CPU)", t1 * 1e3, t8 * 1e3);
    std::printf("%-28s %9.0f MB/s %7.0f MB/s\n", "parse throughput", rate(small, t1), rate(large, t8));
    std::printf("%-28s %12s %7.0f MB/s\n", "parse, odd markup", "", rate(odd, tOdd));
    std::printf("%-28s %9.0f MB/s %7.0f MB/s\n", "baseline: page copy", rate(small, c1), rate(large, c8));
    std::printf("%-28s %12s %7.0f MB/s\n", "baseline: one find pass", "", rate(large, s8));
    std::printf("linearity: t(8 MB) / (8 x t(1 MB)) = %.3f (1.000 is linear)\n", t8 / (8.0 * t1));
    return 0;
}
