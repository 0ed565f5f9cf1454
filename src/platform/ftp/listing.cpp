// The texts an FTP client reads: the server text with its optional port, and listing lines in the
// MLSD form and the two LIST forms servers use (Unix "ls -l" and DOS).
#include <strings.h>

#include <array>
#include <cctype>
#include <charconv>

#include "platform/ftp/ftp.h"

namespace korvo::ftpclient {
namespace {

// Reads untrusted text into ServerAddress and ListEntry values, answering nullopt for a line that
// does not fit its form. Small predicates test single words, and the line parsers combine them
// over views of the line, copying just the name or host into the result. Session::List hands over
// one line at a time without its line end, to ParseMlsdLine or ParseListLine, and then puts the
// name through IsEntryName. No state is kept between calls.
bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// AllDigits refuses signs, blanks and empty text before the conversion, and from_chars reports a
// value past 64 bits as an error, so neither ends up as a wrong number.
std::optional<uint64_t> ParseCount(std::string_view s) {
    if (!AllDigits(s)) return std::nullopt;
    uint64_t v = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A NUL would cut the name short.
bool UsableName(std::string_view name) { return !name.empty() && name.find('\0') == std::string_view::npos; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Words of a line with their places, up to `most` of them.
struct Word {
    // Places instead of text, so that a caller can tell where the name begins and keep its blanks.
    size_t start, length;
};
// Stops after `most` words and leaves the rest of the line unsplit: "a  b c" with a limit of 2
// gives places 0 and 3.
std::vector<Word> Words(std::string_view line, size_t most) {
    std::vector<Word> words;
    size_t i = 0;
    while (i < line.size() && words.size() < most) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i >= line.size()) break;
        size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        words.push_back({start, i - start});
    }
    return words;
}

bool IsMonth(std::string_view w) {
    static constexpr std::array<const char*, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                           "jul", "aug", "sep", "oct", "nov", "dec"};
    // The length is checked first because the view has no terminator and strncasecmp would read
    // three characters.
    if (w.size() != 3) return false;
    for (const char* m : months)
        if (strncasecmp(w.data(), m, 3) == 0) return true;
    return false;
}

bool IsDay(std::string_view w) {
    auto v = ParseCount(w);
    // The length limit turns away padded numbers such as "001".
    return w.size() <= 2 && v && *v >= 1 && *v <= 31;
}

// "HH:MM" (this year) or "YYYY".
bool IsTimeOrYear(std::string_view w) {
    if (w.size() == 4 && AllDigits(w)) return true;
    auto colon = w.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2) return false;
    // One or two digits before the colon and exactly two after it: "9:05" passes, "123:45" does
    // not.
    return AllDigits(w.substr(0, colon)) && w.size() - colon - 1 == 2 && AllDigits(w.substr(colon + 1));
}

// One type letter and nine permission letters; ls may add an eleventh character as a mark for an
// access list or extra attributes.
bool IsPermissions(std::string_view w) {
    if (w.size() < 10 || w.size() > 11) return false;
    if (std::string_view("-dlbcpsD").find(w[0]) == std::string_view::npos) return false;
    for (size_t i = 1; i < 10; ++i)
        if (std::string_view("rwxsStTlL-").find(w[i]) == std::string_view::npos) return false;
    return w.size() == 10 || w[10] == '+' || w[10] == '@' || w[10] == '.';
}

// -rw-r--r--   1 owner group  1234 Jan  1 12:00 name with blanks
// The owner and group may be missing or hold blanks: the date (month, day, time or year) is
// found first, the size is the word before it and the name is everything after one blank.
std::optional<ListEntry> ParseUnixLine(std::string_view line) {
    auto words = Words(line, 12);
    // Five words are the least a line can have before its name: permissions, size and the three of
    // the date.
    if (words.size() < 5 || !IsPermissions(line.substr(words[0].start, words[0].length))) return std::nullopt;
    auto text = [&](size_t i) { return line.substr(words[i].start, words[i].length); };
    // Starting at word 2 leaves word 1 for the size. In the example above, "Jan" is word 5 and the
    // size is word 4. The first date found wins, so one inside the file name does not disturb the
    // result.
    for (size_t m = 2; m + 2 < words.size(); ++m) {
        if (!IsMonth(text(m)) || !IsDay(text(m + 1)) || !IsTimeOrYear(text(m + 2))) continue;
        auto size = ParseCount(text(m - 1));
        if (!size) return std::nullopt;
        // Steps over exactly one blank, so any further blanks belong to the name.
        size_t nameStart = words[m + 2].start + words[m + 2].length + 1;
        if (nameStart >= line.size() || !IsBlank(line[nameStart - 1])) return std::nullopt;
        std::string_view name = line.substr(nameStart);
        char type = line[words[0].start];
        if (type == 'l') {
            // A link is listed as "name -> target"; the target is cut off, and the link counts as
            // no folder.
            auto arrow = name.find(" -> ");
            if (arrow != std::string_view::npos) name = name.substr(0, arrow);
        }
        if (!UsableName(name)) return std::nullopt;
        ListEntry e;
        e.name = std::string(name);
        e.folder = type == 'd';
        // A size beyond int64_t is kept as unknown instead of turning negative.
        e.size = *size <= uint64_t(INT64_MAX) ? int64_t(*size) : -1;
        return e;
    }
    return std::nullopt;
}

// 01-16-02  11:14AM       <DIR>          name
// 06-05-2003  03:19PM           1419 name with blanks
std::optional<ListEntry> ParseDosLine(std::string_view line) {
    // Three words are enough; the name is the rest of the line and may hold blanks.
    auto words = Words(line, 3);
    if (words.size() < 3) return std::nullopt;
    std::string_view date = line.substr(words[0].start, words[0].length);
    std::string_view time = line.substr(words[1].start, words[1].length);
    std::string_view third = line.substr(words[2].start, words[2].length);
    auto dateOk = [&] {
        // The length has to be checked before the fixed positions below are read. 8 characters
        // mean a two-digit year, 10 a four-digit one.
        if (date.size() != 8 && date.size() != 10) return false;
        return AllDigits(date.substr(0, 2)) && date[2] == '-' && AllDigits(date.substr(3, 2)) &&
               date[5] == '-' && AllDigits(date.substr(6));
    };
    auto timeOk = [&] {
        std::string_view t = time;
        // "11:14AM" is cut to "11:14", so the 12-hour and 24-hour forms share the test below.
        if (t.size() == 7 &&
            (strncasecmp(t.data() + 5, "AM", 2) == 0 || strncasecmp(t.data() + 5, "PM", 2) == 0))
            t = t.substr(0, 5);
        return t.size() == 5 && AllDigits(t.substr(0, 2)) && t[2] == ':' && AllDigits(t.substr(3));
    };
    if (!dateOk() || !timeOk()) return std::nullopt;
    ListEntry e;
    if (third == "<DIR>") {
        e.folder = true;
    } else {
        auto size = ParseCount(third);
        if (!size) return std::nullopt;
        e.size = *size <= uint64_t(INT64_MAX) ? int64_t(*size) : -1;
    }
    // The blanks before the name are column padding here, so all of them are skipped, unlike in
    // the Unix form.
    size_t nameStart = words[2].start + words[2].length;
    while (nameStart < line.size() && IsBlank(line[nameStart])) ++nameStart;
    std::string_view name = line.substr(nameStart);
    if (!UsableName(name)) return std::nullopt;
    e.name = std::string(name);
    return e;
}

}  // namespace

std::optional<ServerAddress> ParseServerText(std::string_view text) {
    // The casts matter: a negative char passed to these functions is undefined behaviour.
    for (char c : text)
        if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c)))
            return std::nullopt;
    ServerAddress a;
    std::string_view portText;
    // Brackets separate the colons of an IPv6 address from the one before the port; after the
    // closing bracket there may be nothing or ":port".
    if (!text.empty() && text[0] == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        a.host = std::string(text.substr(1, close - 1));
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return std::nullopt;
            portText = rest.substr(1);
            if (portText.empty()) return std::nullopt;
        }
    } else {
        auto first = text.find(':');
        // Exactly one colon means "host:port", so "host:2121" gives port 2121.
        if (first != std::string_view::npos && text.find(':', first + 1) == std::string_view::npos) {
            a.host = std::string(text.substr(0, first));
            portText = text.substr(first + 1);
            if (portText.empty()) return std::nullopt;
        } else {
            a.host = std::string(text);  // no colon, or a bare IPv6 address
        }
    }
    if (a.host.empty()) return std::nullopt;
    // Empty at this point means that no port was written, as "host:" has already been refused, and
    // the default stays.
    if (!portText.empty()) {
        auto port = ParseCount(portText);
        if (!port || *port == 0 || *port > 65535) return std::nullopt;
        a.port = uint16_t(*port);
    }
    return a;
}

// type=file;size=5000;modify=20240101120000; name with blanks
std::optional<ListEntry> ParseMlsdLine(std::string_view line) {
    // The first blank ends the facts; any later ones are part of the name.
    auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::string_view facts = line.substr(0, space);
    std::string_view name = line.substr(space + 1);
    if (!UsableName(name)) return std::nullopt;
    ListEntry e;
    e.name = std::string(name);
    bool typed = false;
    while (!facts.empty()) {
        auto semi = facts.find(';');
        // Without a semicolon this takes all that is left, and the next line then empties the
        // facts, which ends the loop.
        std::string_view fact = facts.substr(0, semi);
        facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
        auto eq = fact.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = fact.substr(0, eq), value = fact.substr(eq + 1);
        if (key.size() == 4 && strncasecmp(key.data(), "type", 4) == 0) {
            auto is = [&](const char* t) {
                return value.size() == std::char_traits<char>::length(t) &&
                       strncasecmp(value.data(), t, value.size()) == 0;
            };
            if (is("cdir") || is("pdir")) return std::nullopt;  // the folder itself and its parent
            // Other types count as files. The first '=' splits the fact, so "type=OS.unix=slink"
            // has the value "OS.unix=slink".
            e.folder = is("dir");
            typed = true;
        } else if (key.size() == 4 && strncasecmp(key.data(), "size", 4) == 0) {
            auto size = ParseCount(value);
            // An unreadable size leaves -1 and does not cost the entry.
            if (size && *size <= uint64_t(INT64_MAX)) e.size = int64_t(*size);
        }
    }
    // The type is required, which also keeps out stray text that merely contains a blank.
    if (!typed) return std::nullopt;
    return e;
}

bool IsEntryName(std::string_view name) {
    return UsableName(name) && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

std::optional<ListEntry> ParseListLine(std::string_view line) {
    // The two forms cannot both fit: one begins with a type letter or '-', the other with a digit.
    if (auto e = ParseUnixLine(line)) return e;
    return ParseDosLine(line);
}

}  // namespace korvo::ftpclient
