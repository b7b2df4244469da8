// Names, versions and descriptions of the two programs, kept in one place.
#pragma once

// Wide literals: the texts carry accents and must reach wxString without a locale guess.

// Cirrane, the forecast viewer.
inline constexpr const wchar_t* ViewerVersion = L"2.0";
inline constexpr const wchar_t* ViewerDescription = L"Lecture de données météo.";
inline constexpr const wchar_t* ViewerAboutTitle = L"A propos de Cirrane...";
inline constexpr const wchar_t* ViewerNameAndVersion = L"Cirrane (v2.0)";

// Vestora, the skin creator: its file and product versions differ.
inline constexpr const wchar_t* CreatorFileVersion = L"1.0";
inline constexpr const wchar_t* CreatorProductVersion = L"2.0";
inline constexpr const wchar_t* CreatorDescription = L"Création de fichiers skins pour Cirrane.";
inline constexpr const wchar_t* CreatorWindowTitle = L"Vestora (v1)";
inline constexpr const wchar_t* CreatorAboutTitle = L"A propos de Vestora...";
inline constexpr const wchar_t* CreatorNameAndVersion = L"Vestora (v1.0)";

inline constexpr const char* RelayVersion = "1.0";

// Shared by both About dialogs.
inline constexpr const wchar_t* MakerLine = L"L'équipe Cirrane, décembre 2026";
// One "%s" for the toolkit's name and version; "&&" because a single "&" in a label
// marks a keyboard mnemonic.
inline constexpr const wchar_t* CreditsTemplate = L"Écrit avec GCC && %s";
