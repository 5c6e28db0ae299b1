// The program's XML configuration files (menu.xml, the toolbar files, ftp.xml): read through the
// platform's bounded reader, parsed, and any problem told to the user once with what it costs.
// Thread rule: any thread.
#pragma once

#include <pugixml.hpp>

class CZtConfigXml {
public:
    // Parses the file at path into document and answers its first element in root. On failure
    // the file and the reason, followed by "; " and consequence, go to the configuration problems
    // (a missing file too unless missingIsFine: a file the set-up may leave out) and the answer
    // is false.
    static bool Load(const wchar_t* path, pugi::xml_document& document, pugi::xml_node& root,
                     const wchar_t* consequence, bool missingIsFine = false);

    // Texts of a configuration file (names, titles, captions) are kept to their first
    // kMaxTextChars characters: a longer one only costs the frame time to measure and draw on
    // every layout and paint. Cuts every longer attribute value and text of document and answers
    // how many were cut.
    static constexpr size_t kMaxTextChars = 4096;
    static size_t BoundTexts(pugi::xml_document& document);
    // The reason told, once per file, when BoundTexts cut any.
    static const wchar_t* BoundTextsReason();
};
