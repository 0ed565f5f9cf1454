// The file-backed registry store. The whole store is one text file of quoted records, read and
// rewritten under a lock for every change and replaced atomically, so a crash never leaves half a
// file and two processes never lose each other's values.
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/os/os.h"

namespace korvo::registry {
namespace {

// Keeps typed values under named keys in a text file, which is read anew for each call. A change
// goes through Modify: StoreLock shuts out other writers, Load parses the file into a Store, the
// change edits that copy, and Save writes it to a temporary file and renames it over the old one.
// Reads use Load alone and take no lock, because the rename leaves them either the old file or the
// new one, whole. Key paths pass through NormalizeKey before they are compared, and names match
// without regard to case.
constexpr const char* StoreFileName = "registry.txt";
constexpr const char* LockFileName = "registry.lock";
// 67,108,864 bytes. Load and Save test against the same limit, so that what one writes the other
// accepts.
constexpr int64_t MaxStoreBytes = 64 << 20;

// Guards folderOverride, where empty means that DefaultFolder decides.
std::mutex folderMutex;
std::string folderOverride;

struct NamedValue {
    std::string name;
    Value value;
};
// Paths within a store, and value names within a key, are unique without regard to case, because
// entries are added through AddKey and SetValue.
struct Key {
    std::string path;  // as first written, components joined by '\'
    std::vector<NamedValue> values;
};
using Store = std::vector<Key>;

// Compares byte by byte. The casts matter: tolower is undefined for a negative char, which a byte
// from 0x80 up can be.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "\Software\\Game\" and "Software\Game" name the same key: empty components are dropped.
std::string NormalizeKey(std::string_view path) {
    std::string out;
    size_t i = 0;
    // The bound is <= so that the last component gets its turn; i then becomes size + 1 and ends
    // the loop. A path of backslashes alone comes out empty.
    while (i <= path.size()) {
        size_t j = path.find('\\', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) {
            if (!out.empty()) out += '\\';
            out.append(path.substr(i, j - i));
        }
        i = j + 1;
    }
    return out;
}

// The pointer reaches into the vector, so adding a key to the store can leave it dangling.
Key* FindKey(Store& store, std::string_view normalized) {
    for (Key& k : store)
        if (EqualIgnoringCase(k.path, normalized)) return &k;
    return nullptr;
}

// An existing key keeps the spelling it was first written with. As with FindKey, the reference
// holds only until the next key is added.
Key& AddKey(Store& store, const std::string& normalized) {
    if (Key* k = FindKey(store, normalized)) return *k;
    store.push_back({normalized, {}});
    return store.back();
}

// ---- Text form -------------------------------------------------------------------------------

void AppendQuoted(std::string& out, std::string_view text) {
    // Control bytes become \x and two digits, a line feed for example \x0a, so a record stays on
    // one line and Parse can split at line feeds. Bytes from 0x80 up pass through unchanged.
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one quoted field at `pos` (after blanks); false on a malformed field.
bool ReadQuoted(std::string_view line, size_t& pos, std::string* out) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size() || line[pos] != '"') return false;
    // From here pos moves past the closing quote, which lets a caller read the fields of a line
    // one after another. After a failure pos and *out are left partway.
    ++pos;
    out->clear();
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (pos >= line.size()) return false;
        // An escape is a backslash, a quote, or x with two hex digits in either case: \x41 gives 4
        // * 16 + 1 = 65, the letter A. Another escape makes the whole field malformed.
        char e = line[pos++];
        if (e == '\\' || e == '"') {
            *out += e;
        } else if (e == 'x' && pos + 1 < line.size() && HexDigit(line[pos]) >= 0 &&
                   HexDigit(line[pos + 1]) >= 0) {
            *out += static_cast<char>(HexDigit(line[pos]) * 16 + HexDigit(line[pos + 1]));
            pos += 2;
        } else {
            return false;
        }
    }
    // The line ended before a closing quote.
    return false;
}

// The word is a view into the line, not a copy, and is valid as long as the text behind it. False
// when only blanks are left.
bool ReadWord(std::string_view line, size_t& pos, std::string_view* out) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    size_t start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    *out = line.substr(start, pos - start);
    return pos > start;
}

// Replaces the value but keeps the name's first spelling. When a file holds two records for one
// name, the later one wins.
void SetValue(Key& key, std::string_view name, const Value& value) {
    for (NamedValue& nv : key.values) {
        if (EqualIgnoringCase(nv.name, name)) {
            nv.value = value;
            return;
        }
    }
    key.values.push_back({std::string(name), value});
}

// Lines that cannot be read are skipped: a damaged line costs that value only.
Store Parse(std::string_view text) {
    Store store;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The text moves on before the line is examined, so that each continue below goes to the
        // next line instead of looping on this one.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        size_t pos = 0;
        std::string_view kind;
        std::string path, name, data;
        if (line.empty() || line[0] == '#' || !ReadWord(line, pos, &kind)) continue;
        if (!ReadQuoted(line, pos, &path)) continue;
        path = NormalizeKey(path);
        if (kind == "key") {
            AddKey(store, path);
        } else if (kind == "dword") {
            std::string_view number;
            if (!ReadQuoted(line, pos, &name) || !ReadWord(line, pos, &number)) continue;
            std::string digits(number);
            char* stop = nullptr;
            errno = 0;
            unsigned long long v = std::strtoull(digits.c_str(), &stop, 10);
            // strtoull accepts a minus sign and wraps the number round, hence the test for '-'.
            // *stop refuses trailing characters as in 12x, and 4294967296 is one more than a dword
            // holds.
            if (errno || *stop || v > 0xFFFFFFFFull || digits[0] == '-') continue;
            Value value;
            value.type = ValueType::Dword;
            value.dword = static_cast<uint32_t>(v);
            // The key is added only once the whole record has been read, so a damaged value line
            // does not create one.
            SetValue(AddKey(store, path), name, value);
        } else if (kind == "string") {
            if (!ReadQuoted(line, pos, &name) || !ReadQuoted(line, pos, &data)) continue;
            Value value;
            value.type = ValueType::String;
            value.text = std::move(data);
            SetValue(AddKey(store, path), name, value);
        }
    }
    return store;
}

// The key record keeps a key without values alive across a save. Value records repeat the path, so
// each can be read without the lines before it.
std::string Format(const Store& store) {
    std::string out = "# Korvo registry store: key, dword and string records.\n";
    for (const Key& k : store) {
        out += "key ";
        AppendQuoted(out, k.path);
        out += '\n';
        for (const NamedValue& nv : k.values) {
            out += nv.value.type == ValueType::Dword ? "dword " : "string ";
            AppendQuoted(out, k.path);
            out += ' ';
            AppendQuoted(out, nv.name);
            out += ' ';
            if (nv.value.type == ValueType::Dword)
                out += std::to_string(nv.value.dword);
            else
                AppendQuoted(out, nv.value.text);
            out += '\n';
        }
    }
    return out;
}

// ---- Files -----------------------------------------------------------------------------------

bool MakeFolders(const std::string& folder) {
    std::string path;
    size_t i = 0;
    while (i < folder.size()) {
        // Searching from i + 1 steps over the slash at i: "/a/b" makes "/a" and then "/a/b".
        size_t j = folder.find('/', i + 1);
        if (j == std::string::npos) j = folder.size();
        path = folder.substr(0, j);
        if (!path.empty() && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        i = j;
    }
    // EEXIST is also what mkdir gives for a plain file of that name, so the end result is checked
    // to be a folder.
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The store as the file holds it; empty when there is no file yet, nullopt when it cannot be read.
std::optional<Store> Load() {
    std::string file = StoreFile();
    int fd = os::OpenNoFollow(file, O_RDONLY);
    if (fd < 0) {
        // A missing file counts as an empty store, which lets the first write create it. Other
        // errors give nullopt, and Modify then stops instead of replacing values it could not
        // read.
        if (errno == ENOENT) return Store{};
        return std::nullopt;
    }
    struct stat st;
    // Tested before the buffer is allocated from the file's size.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxStoreBytes) {
        close(fd);
        return std::nullopt;
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // Drops the unread tail when the reading ended early.
    text.resize(got);
    return Parse(text);
}

bool Save(const Store& store) {
    std::string folder = StoreFolder();
    std::string text = Format(store);
    // A store larger than Load accepts would read as unreadable from then on: every value would
    // be lost to readers and every later write refused. The change that would make it so is
    // refused instead, and the file stays as it was.
    if (static_cast<int64_t>(text.size()) > MaxStoreBytes) return false;
    // The temporary file lies in the store's own folder because rename cannot cross file systems.
    // mkstemp writes the final name into the buffer, hence the modifiable copy.
    std::string pattern = folder + "/" + StoreFileName + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // The bytes must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file. fsync and close stand before && so that they run after a failed write too.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(name.data(), StoreFile().c_str()) == 0;
    if (!ok) unlink(name.data());
    return ok;
}

// Holds the store's lock file for a read-modify-write.
class StoreLock {
  public:
    // The lock is on a file of its own, since Save replaces the store file and a lock on that
    // would stay with the old one. flock waits for the holder and also excludes a second StoreLock
    // in this process, so taking one while another is held would wait forever.
    StoreLock() {
        std::string folder = StoreFolder();
        if (!MakeFolders(folder)) return;
        fd = os::OpenNoFollow(folder + "/" + LockFileName, O_RDWR | O_CREAT, 0600);
        if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~StoreLock() {
        if (fd >= 0) close(fd);  // closing releases the lock
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return fd >= 0; }

  private:
    int fd = -1;
};

// The lock spans both load and save; otherwise a change saved by another process in between would
// be overwritten. The change runs under the lock and must not call a function that writes to the
// store. The file is rewritten even when the change alters nothing.
template <typename Change>
bool Modify(Change change) {
    StoreLock lock;
    if (!lock.held()) return false;
    std::optional<Store> store = Load();
    if (!store) return false;
    change(*store);
    return Save(*store);
}

std::string DefaultFolder() {
    // A relative XDG_CONFIG_HOME is to be ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/korvo";
    const char* home = std::getenv("HOME");
    // A HOME that is unset or relative is passed over in favour of the user database, and the
    // temporary folder is the last resort.
    std::string h = home && home[0] == '/' ? home : "";
    if (h.empty()) {
        if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) h = pw->pw_dir;
    }
    if (h.empty()) h = os::PrivateTempFolder();
    return h + "/.config/korvo";
}

}  // namespace

std::string StoreFolder() {
    std::lock_guard lock(folderMutex);
    // DefaultFolder runs with folderMutex held, so it must not call StoreFolder.
    return folderOverride.empty() ? DefaultFolder() : folderOverride;
}

std::string StoreFile() { return StoreFolder() + "/" + StoreFileName; }

void SetStoreFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::lock_guard lock(folderMutex);
    // An empty folder brings the default back. The trimming above leaves "/" itself as it is.
    folderOverride = std::move(folder);
}

bool WriteValue(std::string_view keyPath, std::string_view name, const Value& value) {
    std::string key = NormalizeKey(keyPath);
    return Modify([&](Store& store) { SetValue(AddKey(store, key), name, value); });
}

bool WriteDword(std::string_view keyPath, std::string_view name, uint32_t value) {
    Value v;
    v.type = ValueType::Dword;
    v.dword = value;
    return WriteValue(keyPath, name, v);
}

bool WriteString(std::string_view keyPath, std::string_view name, std::string_view text) {
    Value v;
    v.type = ValueType::String;
    v.text = std::string(text);
    return WriteValue(keyPath, name, v);
}

// Succeeds for a key that already exists, whose values stay as they are.
bool CreateKey(std::string_view keyPath) {
    std::string key = NormalizeKey(keyPath);
    return Modify([&](Store& store) { AddKey(store, key); });
}

// An unreadable store, a missing key and a missing value all give nullopt. The result is a copy,
// as the loaded store ends with this call.
std::optional<Value> ReadValue(std::string_view keyPath, std::string_view name) {
    std::optional<Store> store = Load();
    if (!store) return std::nullopt;
    Key* key = FindKey(*store, NormalizeKey(keyPath));
    if (!key) return std::nullopt;
    for (const NamedValue& nv : key->values)
        if (EqualIgnoringCase(nv.name, name)) return nv.value;
    return std::nullopt;
}

bool KeyExists(std::string_view keyPath) {
    std::string key = NormalizeKey(keyPath);
    // The empty path stands for the root, which exists even when no store can be read.
    if (key.empty()) return true;
    std::optional<Store> store = Load();
    if (!store) return false;
    // For the key Software, a stored Software\Game has a backslash at index 8 and counts, while
    // Software2 does not.
    for (const Key& k : *store) {
        if (EqualIgnoringCase(k.path, key)) return true;
        // A key made under this one makes this one too.
        if (k.path.size() > key.size() && k.path[key.size()] == '\\' &&
            EqualIgnoringCase(std::string_view(k.path).substr(0, key.size()), key))
            return true;
    }
    return false;
}

}  // namespace korvo::registry
