// Expected bytes written as hex text ("4D 54 68 64"), with "'abc'" for ASCII and "z12" for a
// run of twelve zero bytes, so a table row shows the layout it expects.
#pragma once

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

inline std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'') {
            out.insert(out.end(), word.begin() + 1, word.end() - 1);
        } else if (word[0] == 'z') {
            out.insert(out.end(), std::stoul(word.substr(1)), 0);
        } else if (word.size() % 2 == 0) {
            for (std::size_t i = 0; i < word.size(); i += 2) {
                out.push_back(static_cast<uint8_t>(std::stoul(word.substr(i, 2), nullptr, 16)));
            }
        } else {
            throw std::invalid_argument("bad hex word " + word);
        }
    }
    return out;
}

inline std::string HexText(const std::vector<uint8_t>& bytes) {
    std::ostringstream out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        static const char* digits = "0123456789ABCDEF";
        out << (i % 16 == 0 ? (i ? "\n" : "") : " ") << digits[bytes[i] >> 4]
            << digits[bytes[i] & 15];
    }
    return out.str();
}
