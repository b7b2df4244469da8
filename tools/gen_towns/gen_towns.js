// Writes the viewer's department files (data/Datas/*.cod) and the relay's place table (data/relais/places.txt) from the
// INSEE commune list shipped by @etalab/decoupage-administratif.
'use strict';

const fs = require('fs');
const path = require('path');

const communes = require('@etalab/decoupage-administratif/data/communes.json');
const departements = require('@etalab/decoupage-administratif/data/departements.json');

const outputDir = path.resolve(process.argv[2] || path.join(__dirname, '..', '..', 'data', 'Datas'));
const placesFile = path.resolve(process.argv[3] || path.join(__dirname, '..', '..', 'data', 'relais', 'places.txt'));

// Places the viewer can pick. A commune déléguée often shares its chef-lieu's code; the current commune wins then.
const TYPE_RANK = {
  'commune-actuelle': 0,
  'arrondissement-municipal': 1,
  'commune-deleguee': 2,
  'commune-associee': 3,
};

// Files that gather several departments: the two Corsican ones under their former number, the overseas ones under 97.
const GROUP_NAMES = { 20: 'Corse', 97: 'Outre-mer' };

function fail(message) {
  throw new Error(message);
}

// The viewer reads the town code as a base-10 number whose thousands are the department. Corsican codes
// (2A004, 2B033) take the former department number 20; everything else must already be five digits.
function numericCode(inseeCode) {
  const corsica = /^2[AB](\d{3})$/.exec(inseeCode);
  if (corsica) return 20000 + Number(corsica[1]);
  if (/^\d{5}$/.test(inseeCode)) return Number(inseeCode);
  return null;
}

// Overseas departments and collectivities with 97x codes (971 to 978) share one file, whose number 97 is
// their codes' thousands. The Pacific collectivities and the southern lands (98x) are not departments and stay out.
function fileNumberOf(code) {
  const thousands = Math.floor(code / 1000);
  if (thousands < 1 || thousands > 97) return null;
  return thousands;
}

// Unicode → Windows-1252 for the 32 code points that the code page places in 0x80..0x9F.
const CP1252_HIGH = {
  0x20ac: 0x80, 0x201a: 0x82, 0x0192: 0x83, 0x201e: 0x84, 0x2026: 0x85, 0x2020: 0x86, 0x2021: 0x87,
  0x02c6: 0x88, 0x2030: 0x89, 0x0160: 0x8a, 0x2039: 0x8b, 0x0152: 0x8c, 0x017d: 0x8e, 0x2018: 0x91,
  0x2019: 0x92, 0x201c: 0x93, 0x201d: 0x94, 0x2022: 0x95, 0x2013: 0x96, 0x2014: 0x97, 0x02dc: 0x98,
  0x2122: 0x99, 0x0161: 0x9a, 0x203a: 0x9b, 0x0153: 0x9c, 0x017e: 0x9e, 0x0178: 0x9f,
};

// Town names only: control characters have no place in a line and are refused like unmappable ones.
function encodeCp1252(text, what) {
  const bytes = [];
  for (const ch of text.normalize('NFC')) {
    const cp = ch.codePointAt(0);
    if (cp >= 0x20 && cp <= 0x7e) bytes.push(cp);
    else if (cp >= 0xa0 && cp <= 0xff) bytes.push(cp);
    else if (CP1252_HIGH[cp] !== undefined) bytes.push(CP1252_HIGH[cp]);
    else fail(`${what}: U+${cp.toString(16).toUpperCase().padStart(4, '0')} has no Windows-1252 byte`);
  }
  return Buffer.from(bytes);
}

// File names stay plain ASCII so that they survive any file system and any locale.
function asciiFileName(text) {
  const plain = text.normalize('NFD').replace(/\p{M}/gu, '').replace(/Œ/g, 'OE').replace(/œ/g, 'oe');
  if (!/^[A-Za-z0-9' -]+$/.test(plain)) fail(`department name "${text}" does not transliterate to a safe file name`);
  return plain;
}

// Sort key as a French list reads: accents and case ignored, ligatures spelt out.
function foldName(name) {
  return name
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/[Œœ]/g, 'oe')
    .replace(/[Ææ]/g, 'ae')
    .toLowerCase();
}

// Digit runs compare by value, so "Marseille 2e Arrondissement" comes before "Marseille 10e Arrondissement".
// Plain code-unit comparison elsewhere keeps the order independent of the ICU build that runs this script.
function compareFolded(a, b) {
  const ra = a.match(/\d+|\D+/g) || [];
  const rb = b.match(/\d+|\D+/g) || [];
  for (let i = 0; i < Math.min(ra.length, rb.length); i++) {
    const x = ra[i];
    const y = rb[i];
    if (x === y) continue;
    const xd = /^\d/.test(x);
    const yd = /^\d/.test(y);
    if (xd && yd) {
      const diff = Number(x) - Number(y);
      if (diff !== 0) return diff < 0 ? -1 : 1;
      return x < y ? -1 : 1; // "01" against "1"
    }
    return x < y ? -1 : 1;
  }
  return ra.length - rb.length;
}

function compareTowns(a, b) {
  return (
    compareFolded(a.folded, b.folded) ||
    (a.name < b.name ? -1 : a.name > b.name ? 1 : 0) ||
    a.code - b.code
  );
}

// What a place is, for telling apart two places of one file that share a name.
const KIND_LABELS = {
  'commune-actuelle': 'commune',
  'arrondissement-municipal': 'arrondissement municipal',
  'commune-deleguee': 'commune déléguée',
  'commune-associee': 'commune associée',
};
const KIND_OF_RANK = Object.fromEntries(Object.entries(TYPE_RANK).map(([kind, rank]) => [rank, kind]));

function territoryName(departmentCode) {
  const found = departements.find((d) => d.code === departmentCode);
  if (!found) fail(`no territory ${departmentCode}`);
  return found.nom;
}

// A name shown twice in one town list cannot be told apart, and the saved setting would not say which was meant.
// Every place of such a name gets a suffix: overseas, its territory; elsewhere its kind of place when that differs
// within the group, else its code. A name that occurs once is left as it is, so no saved choice of it changes.
function distinguishSharedNames(towns, fileNumber) {
  const byName = new Map();
  for (const town of towns) {
    if (!byName.has(town.name)) byName.set(town.name, []);
    byName.get(town.name).push(town);
  }
  for (const [name, group] of byName) {
    if (group.length < 2) continue;
    const labelSets = [];
    if (fileNumber === 97) labelSets.push(group.map((t) => territoryName(t.department)));
    labelSets.push(group.map((t) => KIND_LABELS[KIND_OF_RANK[t.rank]]));
    labelSets.push(group.map((t) => String(t.code).padStart(5, '0')));
    const labels = labelSets.find((set) => new Set(set).size === set.length);
    group.forEach((town, i) => {
      town.name = `${name} (${labels[i]})`;
      town.folded = foldName(town.name);
    });
  }
  const shown = new Set();
  for (const town of towns) {
    if (shown.has(town.name)) fail(`"${town.name}" is still shown twice in file ${fileNumber}`);
    shown.add(town.name);
  }
}

function departmentFileName(number) {
  const title =
    GROUP_NAMES[number] ||
    (departements.find((d) => d.code === String(number).padStart(2, '0')) || fail(`no department ${number}`)).nom;
  return `${String(number).padStart(2, '0')} ${asciiFileName(title)}.cod`;
}

function collectPlaces() {
  const byCode = new Map();
  let skipped = 0;
  for (const place of communes) {
    const rank = TYPE_RANK[place.type];
    if (rank === undefined) fail(`unknown place type "${place.type}" for ${place.code}`);
    const code = numericCode(place.code);
    const fileNumber = code === null ? null : fileNumberOf(code);
    if (fileNumber === null) {
      skipped++;
      continue;
    }
    const previous = byCode.get(code);
    if (previous) {
      if (previous.rank === rank) fail(`code ${place.code} names both "${previous.name}" and "${place.nom}"`);
      if (previous.rank < rank) continue;
    }
    byCode.set(code, {
      code,
      fileNumber,
      rank,
      name: place.nom,
      folded: foldName(place.nom),
      inseeCode: place.code,
      department: place.departement,
      parentInsee: place.type === 'arrondissement-municipal' ? place.commune : place.chefLieu,
    });
  }
  return { places: [...byCode.values()], skipped };
}

// The relay's reader accepts exactly these: two digits, the two Corsican ones, or an overseas 97x.
const DEPARTMENT_PATTERN = /^(\d{2}|2[AB]|97\d)$/;

// One line per place, by viewer code: CCCCC;INSEE;DEPT;PARENT;Name ending with LF, the name in Windows-1252 as in the
// department files. PARENT is the viewer code of the current commune that the coordinates service knows the place by
// (chef-lieu of a commune déléguée or associée, commune of a municipal arrondissement), empty for a current commune.
function placeTable(places) {
  const byCode = new Map(places.map((p) => [p.code, p]));
  const chunks = [];
  for (const place of [...places].sort((a, b) => a.code - b.code)) {
    if (!DEPARTMENT_PATTERN.test(place.department || '')) {
      fail(`code ${place.inseeCode} has department "${place.department}"`);
    }
    let parent = '';
    if (place.rank !== TYPE_RANK['commune-actuelle']) {
      const parentCode = numericCode(place.parentInsee || '');
      const target = parentCode === null ? undefined : byCode.get(parentCode);
      if (!target || target.rank !== TYPE_RANK['commune-actuelle'] || target.code === place.code) {
        fail(`code ${place.inseeCode} belongs to ${place.parentInsee}, which is not a current commune of the table`);
      }
      parent = String(parentCode).padStart(5, '0');
    }
    const code = String(place.code).padStart(5, '0');
    chunks.push(Buffer.from(`${code};${place.inseeCode};${place.department};${parent};`, 'ascii'));
    chunks.push(encodeCp1252(place.name, `code ${place.inseeCode}`));
    chunks.push(Buffer.from('\n', 'ascii'));
  }
  return Buffer.concat(chunks);
}

function main() {
  const { places, skipped } = collectPlaces();

  const files = new Map();
  for (const place of places) {
    if (!place.name) fail(`code ${place.inseeCode} has no name`);
    if (!files.has(place.fileNumber)) files.set(place.fileNumber, []);
    files.get(place.fileNumber).push(place);
  }
  // Before the table is built, so that the relay names each place as the town list shows it.
  for (const [number, towns] of files) distinguishSharedNames(towns, number);
  if (!places.some((p) => p.code === 74093)) fail('the default town 74093 is missing');
  // Built before anything is written, so that a place the relay could not follow leaves both outputs as they were.
  const table = placeTable(places);

  fs.mkdirSync(outputDir, { recursive: true });
  const written = new Set();
  const counts = [];
  for (const number of [...files.keys()].sort((a, b) => a - b)) {
    const towns = files.get(number).sort(compareTowns);
    const chunks = [];
    for (const town of towns) {
      chunks.push(Buffer.from(`${String(town.code).padStart(5, '0')};`, 'ascii'));
      chunks.push(encodeCp1252(town.name, `code ${town.inseeCode}`));
      chunks.push(Buffer.from('\r\n', 'ascii'));
    }
    const fileName = departmentFileName(number);
    if (written.has(fileName)) fail(`two departments write ${fileName}`);
    written.add(fileName);
    fs.writeFileSync(path.join(outputDir, fileName), Buffer.concat(chunks));
    counts.push([fileName, towns.length]);
  }

  // The folder is wholly generated: a file left from an older run (a renamed department) would list twice.
  for (const entry of fs.readdirSync(outputDir)) {
    if (entry.endsWith('.cod') && !written.has(entry)) fs.unlinkSync(path.join(outputDir, entry));
  }

  fs.mkdirSync(path.dirname(placesFile), { recursive: true });
  fs.writeFileSync(placesFile, table);

  const total = counts.reduce((sum, [, n]) => sum + n, 0);
  console.log(`${counts.length} files, ${total} lines in ${outputDir} (${skipped} places outside the departments skipped)`);
  for (const [fileName, n] of counts) console.log(`${String(n).padStart(6)}  ${fileName}`);
  console.log(`${places.length} places in ${placesFile}`);
}

try {
  main();
} catch (error) {
  console.error(`gen_towns: ${error.message}`);
  process.exit(1);
}
