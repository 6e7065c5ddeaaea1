// A reader of just enough XML for a hack's settings file: tags and their quoted attributes, with
// comments, declarations and text stepped over. Every step checks the length it has left, and
// the first thing that is not well formed ends the read with its defect and where it was met.
#include "savers/hack_settings.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace win16 {
namespace {

using Defect = HackSettingsDefect;

// XML's four white space characters, compared directly and not through isspace, so the locale has
// no say. Use splits command arguments with it too.
bool IsBlank(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Looser than XML's rule for names: a digit, "-" or "." may also come first, and no byte above
// 0x7F is taken. NameHere stops at the first byte refused here, so such a byte shows up in ReadTag
// as a tag or attribute defect.
bool IsNameByte(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

// Writes one code point in the shortest UTF-8 form. It doesn't check its range: Entity refuses
// surrogates and anything past 0x10FFFF beforehand, and Value passes a single byte.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        // 0xE9 comes out as 0xC3 0xA9: the top bits (3) go in the lead byte, the low six (0x29) in
        // the second.
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        // 0x20AC comes out as 0xE2 0x82 0xAC, its bits shared out as 4, 6 and 6.
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

struct Attribute {
    std::string name;
    std::string value; // entities decoded, in UTF-8
};

// Owns copies of its text, so it doesn't depend on the reader's position. It doesn't record
// whether the tag ended in ">" or "/>".
struct Tag {
    std::string name;
    bool closing = false;
    std::vector<Attribute> attributes;

    // Null means the attribute is absent, which differs from a pointer to an empty value. Names
    // match by exact case. The pointer leads into this tag's own vector, so it lasts only as long
    // as the tag lives unchanged.
    const std::string* Find(std::string_view attribute) const {
        for (const Attribute& a : attributes) {
            if (a.name == attribute) {
                return &a.value;
            }
        }
        return nullptr;
    }
};

// One pass over one text, with at_ as the only cursor. at_ never goes past the end of the text,
// which keeps Left from wrapping around; code that moves it must check Left, or a match, first.
// Methods returning bool give false only after Fail has noted a defect, except LooksAt, SkipPast
// and Entity, whose callers decide what a false means.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> text) : text_(text) {}

    HackSettingsResult Read();

  private:
    std::size_t Left() const { return text_.size() - at_; }
    bool LooksAt(std::string_view mark) const {
        return Left() >= mark.size() && std::memcmp(&text_[at_], mark.data(), mark.size()) == 0;
    }
    // Moves past the next `mark`; false when there is none.
    bool SkipPast(std::string_view mark) {
        auto found = std::search(text_.begin() + static_cast<std::ptrdiff_t>(at_), text_.end(),
                                 mark.begin(), mark.end());
        // at_ stays put here, so the Fail that follows reports where the unended markup began, not
        // the end of the file.
        if (found == text_.end()) {
            return false;
        }
        at_ = static_cast<std::size_t>(found - text_.begin()) + mark.size();
        return true;
    }
    void SkipBlanks() {
        while (Left() > 0 && IsBlank(text_[at_])) {
            ++at_;
        }
    }
    std::string NameHere() {
        std::size_t start = at_;
        while (Left() > 0 && IsNameByte(text_[at_])) {
            ++at_;
        }
        return std::string(text_.begin() + static_cast<std::ptrdiff_t>(start),
                           text_.begin() + static_cast<std::ptrdiff_t>(at_));
    }
    // Keeps the first defect and its place. The result is false every time, so callers can write
    // "return Fail(...)" or "SkipPast(...) || Fail(...)". at_ must already stand at the place to
    // be reported.
    bool Fail(Defect defect) {
        if (defect_ == Defect::None) {
            defect_ = defect;
            defectAt_ = at_;
        }
        return false;
    }

    bool Declaration();
    bool ReadTag(Tag& tag);
    bool Value(std::size_t begin, std::size_t end, std::string& out);
    bool Entity(std::size_t& at, std::size_t end, std::string& out);
    bool Use(const Tag& tag);

    std::span<const uint8_t> text_;
    std::size_t at_ = 0;
    bool latin1_ = false; // the declaration says ISO-8859-1: bytes above 0x7F are its letters
    bool inSaver_ = false, saverDone_ = false;
    Defect defect_ = Defect::None;
    std::size_t defectAt_ = 0;
    HackSettings settings_;
};

// <?xml version="1.0" encoding="ISO-8859-1"?>: only the encoding matters.
bool Reader::Declaration() {
    std::size_t start = at_;
    if (!SkipPast("?>")) {
        return Fail(Defect::UnendedMarkup);
    }
    std::string declaration(text_.begin() + static_cast<std::ptrdiff_t>(start),
                            text_.begin() + static_cast<std::ptrdiff_t>(at_));
    // Lower case lets "ISO-8859-1" and "Latin1" match the spellings searched for below.
    std::transform(declaration.begin(), declaration.end(), declaration.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    latin1_ = declaration.rfind("<?xml", 0) == 0 &&
              (declaration.find("iso-8859-1") != std::string::npos ||
               declaration.find("latin1") != std::string::npos);
    return true;
}

// On entry `at` is at the "&". On success it's moved past the ";" and the character is appended to
// `out`; on failure both are left alone, so Value can report the position of the "&".
bool Reader::Entity(std::size_t& at, std::size_t end, std::string& out) {
    constexpr std::size_t LongestEntity = 10; // "&#x10FFFF;"
    std::size_t semicolon = at + 1;
    // The search is bounded by the longest reference worth reading as well as by the end of the
    // value, so a stray "&" doesn't pair with some distant ";".
    while (semicolon < end && semicolon - at <= LongestEntity && text_[semicolon] != ';') {
        ++semicolon;
    }
    if (semicolon >= end || text_[semicolon] != ';') {
        return false;
    }
    std::string_view name(reinterpret_cast<const char*>(&text_[at + 1]), semicolon - at - 1);
    static constexpr std::pair<std::string_view, char> Named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, character] : Named) {
        if (name == entity) {
            out.push_back(character);
            at = semicolon + 1;
            return true;
        }
    }
    // The size test comes first because name[1] is read below.
    if (name.size() < 2 || name[0] != '#') {
        return false;
    }
    bool hex = name[1] == 'x';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) {
        return false;
    }
    // "&#233;" goes 2, 23, 233 and is written as 0xC3 0xA9. The bound on the search leaves room
    // for at most nine decimal or eight hex digits, and both fit in 32 bits.
    uint32_t code = 0;
    for (char c : digits) {
        int digit = c >= '0' && c <= '9'          ? c - '0'
                    : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                  : -1;
        if (digit < 0) {
            return false;
        }
        code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit); // 8 digits at most
    }
    // Zero would bring in the NUL that Read refuses in the raw text; surrogates and values past
    // 0x10FFFF are no characters that UTF-8 can carry.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return false;
    }
    AppendUtf8(out, code);
    at = semicolon + 1;
    return true;
}

// Decodes the bytes between the quotes, `end` being the closing quote. Each reference is decoded
// once and its output isn't looked at again: "&amp;lt;" gives "&lt;", not "<". at_ moves only on a
// defect, to the byte at fault; ReadTag relies on it staying at the quote otherwise.
bool Reader::Value(std::size_t begin, std::size_t end, std::string& out) {
    for (std::size_t at = begin; at < end;) {
        uint8_t c = text_[at];
        if (c == '<') {
            at_ = at;
            return Fail(Defect::BadAttribute);
        }
        if (c == '&') {
            if (!Entity(at, end, out)) {
                at_ = at;
                return Fail(Defect::BadEntity);
            }
            continue;
        }
        // A Latin-1 byte has the same number as its code point, so it can be encoded directly.
        // Without the flag, bytes above 0x7F are copied as they stand.
        if (latin1_ && c >= 0x80) {
            AppendUtf8(out, c);
        } else {
            out.push_back(static_cast<char>(c));
        }
        ++at;
    }
    return true;
}

// At "<": a start tag with its attributes, an empty-element tag, or an end tag.
bool Reader::ReadTag(Tag& tag) {
    ++at_;
    if (Left() > 0 && text_[at_] == '/') {
        tag.closing = true;
        ++at_;
    }
    tag.name = NameHere();
    // "< name" is a BadTag, since no blank may follow the "<"; a "<" or "</" that ends the file is
    // unended markup instead.
    if (tag.name.empty()) {
        return Fail(Left() == 0 ? Defect::UnendedMarkup : Defect::BadTag);
    }
    for (;;) {
        SkipBlanks();
        if (Left() == 0) {
            return Fail(Defect::UnendedMarkup);
        }
        if (text_[at_] == '>') {
            ++at_;
            return true;
        }
        if (LooksAt("/>") && !tag.closing) {
            at_ += 2;
            return true;
        }
        Attribute attribute;
        attribute.name = NameHere();
        // An end tag may hold nothing but blanks after its name, so "</command x" and
        // "</command/>" both stop here.
        if (attribute.name.empty() || tag.closing) {
            return Fail(Defect::BadAttribute);
        }
        SkipBlanks();
        if (Left() == 0) {
            return Fail(Defect::UnendedMarkup);
        }
        if (text_[at_] != '=') {
            return Fail(Defect::BadAttribute);
        }
        ++at_;
        SkipBlanks();
        if (Left() == 0) {
            return Fail(Defect::UnendedMarkup);
        }
        uint8_t quote = text_[at_];
        if (quote != '"' && quote != '\'') {
            return Fail(Defect::BadAttribute);
        }
        // The value runs to the next quote of the same kind, so a ">" or the other kind of quote
        // inside it doesn't end the tag. If the opening quote is the last byte, Left is 0 and
        // memchr finds nothing.
        std::size_t begin = ++at_;
        const uint8_t* end =
            static_cast<const uint8_t*>(std::memchr(&text_[0] + at_, quote, Left()));
        if (end == nullptr) {
            return Fail(Defect::UnendedMarkup);
        }
        at_ = static_cast<std::size_t>(end - &text_[0]);
        if (!Value(begin, at_, attribute.value)) {
            return false;
        }
        ++at_;
        // Refusing a repeated name leaves Find with a single possible answer.
        if (tag.Find(attribute.name) != nullptr) {
            return Fail(Defect::BadAttribute);
        }
        tag.attributes.push_back(std::move(attribute));
    }
}

// The cast matters where char is signed: without it, UTF-8 bytes from 0x80 up would be negative
// and count as below 0x20.
bool HasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// SyncHackSavers joins this name to folder paths, for the program and for the saver file. With no
// "/" allowed and no leading ".", it can't be ".." or reach outside those folders.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name.size() <= LongestHackName && name[0] != '.' && name[0] != '-' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.' || c == '+';
           });
}

// What one tag adds: the <screensaver> start tag gives the name and the label, each <command>
// inside it an argument, and its end tag ends the read.
bool Reader::Use(const Tag& tag) {
    if (tag.name == "screensaver") {
        if (tag.closing) {
            // An end tag with no start tag before it leaves this false, and the read goes on.
            saverDone_ = inSaver_;
            return true;
        }
        if (inSaver_) {
            return true; // a second one inside the first is not ours to read
        }
        inSaver_ = true;
        const std::string* name = tag.Find("name");
        if (name == nullptr || name->empty()) {
            return Fail(Defect::NoName);
        }
        if (!IsPlainFileName(*name)) {
            return Fail(Defect::BadName);
        }
        const std::string* label = tag.Find("_label");
        // "label" is looked at only when "_label" is absent; an empty "_label" is a defect even if
        // "label" has text.
        if (label == nullptr) {
            label = tag.Find("label");
        }
        if (label == nullptr || label->empty()) {
            return Fail(Defect::NoLabel);
        }
        // Counted in bytes after decoding, so a Latin-1 letter above 0x7F counts as two.
        if (label->size() > LongestHackLabel) {
            return Fail(Defect::LabelTooLong);
        }
        if (HasControl(*label)) {
            return Fail(Defect::BadLabel);
        }
        settings_.name = *name;
        settings_.label = *label;
        return true;
    }
    if (tag.name == "command" && !tag.closing && inSaver_) {
        const std::string* argument = tag.Find("arg");
        if (argument == nullptr) {
            return true;
        }
        // Splits at blanks only, quotes having no meaning here: "-delay 20000" becomes the two
        // arguments "-delay" and "20000". An empty or blank value adds none. Tabs and newlines
        // have been split away before HasControl sees a word.
        std::size_t at = 0;
        while (at < argument->size()) {
            while (at < argument->size() && IsBlank(static_cast<uint8_t>((*argument)[at]))) {
                ++at;
            }
            std::size_t end = at;
            while (end < argument->size() && !IsBlank(static_cast<uint8_t>((*argument)[end]))) {
                ++end;
            }
            if (end > at) {
                std::string word = argument->substr(at, end - at);
                if (HasControl(word)) {
                    return Fail(Defect::BadArgument);
                }
                settings_.arguments.push_back(std::move(word));
            }
            at = end;
        }
    }
    return true;
}

HackSettingsResult Reader::Read() {
    HackSettingsResult result;
    // ReadBounded hands over up to one byte more than the limit, which is how an overlong file
    // arrives here as too long and not as a cut-off one.
    if (text_.size() > LongestHackSettings) {
        result.defect = Defect::TooLong;
        return result;
    }
    if (const void* nul = text_.empty() ? nullptr : std::memchr(text_.data(), 0, text_.size());
        nul != nullptr) {
        result.defect = Defect::NulByte;
        result.offset = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - text_.data());
        return result;
    }
    bool fine = true;
    // Every branch either moves at_ forward or ends the loop. The longer marks must be tried
    // before "<!", whose rule would end a comment or CDATA section at the first ">" inside it.
    while (fine && !saverDone_ && Left() > 0) {
        if (text_[at_] != '<') {
            ++at_;
        } else if (LooksAt("<!--")) {
            fine = SkipPast("-->") || Fail(Defect::UnendedMarkup);
        } else if (LooksAt("<![CDATA[")) {
            fine = SkipPast("]]>") || Fail(Defect::UnendedMarkup);
        } else if (LooksAt("<?")) {
            fine = Declaration();
        } else if (LooksAt("<!")) {
            fine = SkipPast(">") || Fail(Defect::UnendedMarkup);
        } else {
            Tag tag;
            std::size_t start = at_;
            fine = ReadTag(tag);
            if (fine) {
                std::size_t end = at_;
                at_ = start; // a defect in what the tag says is met at the tag
                fine = Use(tag);
                at_ = end;
            }
        }
    }
    // Only reached without a defect when the whole text has been read, so the offset reported is
    // the file's size.
    if (fine && !inSaver_) {
        Fail(Defect::NoScreensaverElement);
    }
    result.defect = defect_;
    result.offset = defectAt_;
    // With a defect the settings stay as default-constructed, so a caller never sees a half-read
    // hack.
    if (defect_ == Defect::None) {
        result.settings = std::move(settings_);
    }
    return result;
}

} // namespace

const char* HackSettingsDefectText(HackSettingsDefect defect) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a defect added without its text. SyncHackSavers puts the file name and byte offset in front
    // of these words.
    switch (defect) {
    case Defect::None:
        return "no defect";
    case Defect::TooLong:
        return "the file is too long for a settings file";
    case Defect::NulByte:
        return "a NUL byte: this is no text file";
    case Defect::UnendedMarkup:
        return "a tag, comment or declaration has no end";
    case Defect::BadTag:
        return "a \"<\" is not followed by a tag name";
    case Defect::BadAttribute:
        return "an attribute is not written name=\"value\", or is given twice";
    case Defect::BadEntity:
        return "an \"&\" is no known entity or character reference";
    case Defect::NoScreensaverElement:
        return "there is no <screensaver> tag";
    case Defect::NoName:
        return "the <screensaver> tag has no name";
    case Defect::BadName:
        return "the name is no plain file name";
    case Defect::NoLabel:
        return "the <screensaver> tag has no _label";
    case Defect::LabelTooLong:
        // The number is spelled out here while Use checks LongestHackLabel; change both together.
        return "the label is longer than 78 bytes";
    case Defect::BadLabel:
        return "the label holds a control character";
    case Defect::BadArgument:
        return "a command argument holds a control character";
    }
    return "an unknown defect";
}

// A fresh Reader for each call, so nothing carries over between files. The bytes need to live only
// until it returns.
HackSettingsResult ReadHackSettings(std::span<const uint8_t> text) {
    return Reader(text).Read();
}

} // namespace win16
