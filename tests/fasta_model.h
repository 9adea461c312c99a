// A plain model of the FASTA entry reader, shared by its unit test and the fuzz target: split the
// file into lines, drop CRs, join the residue lines of each header.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kesto::testing {

struct Entry {
    std::string name;
    std::string residues;
    bool operator==(const Entry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << "{" << entry.name << " | " << entry.residues << "}";
}

inline std::vector<Entry> modelRead(const std::string& file) {
    std::string text;
    for (char c : file)
        if (c != '\r') text += c;
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t newline = text.find('\n', at);
        if (newline == std::string::npos) newline = text.size();
        lines.push_back(text.substr(at, newline - at));
        at = newline + 1;
    }
    std::vector<Entry> entries;
    std::string name;
    std::size_t i = 0;
    if (!lines.empty() && !lines[0].empty() && lines[0][0] == '>') {
        name = lines[0].substr(1, 510);
    }
    i = 1;
    while (i <= lines.size()) {
        std::string residues;
        while (i < lines.size() && !(lines[i].size() > 0 && lines[i][0] == '>')) {
            residues += lines[i];
            ++i;
        }
        if (!residues.empty()) entries.push_back({name, residues.substr(0, 1500)});
        if (i >= lines.size()) break;
        name = lines[i].substr(1, 510);
        ++i;
    }
    return entries;
}

}  // namespace kesto::testing
