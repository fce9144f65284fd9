#pragma once
// One registry root held in a .reg text file. The file is kept line by line, so a
// rewrite changes only the lines an edit touches; the keys and values are what an
// import of the file into an empty registry would give.
// Failures: Load throws doz::Failure for a file that cannot be read; Save returns false.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/registry.h"

namespace doz::settings {

inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegDword = 4;

struct RegValue {
    std::uint32_t type = kRegSz;
    // REG_SZ: the text; REG_DWORD: the number in decimal; other types: empty.
    std::string text;
};

// "A\B\" -> "A\B": the form the file's key lines and lookups use.
std::string NormalizeKeyPath(std::string_view keyPath);

class RegFile {
public:
    // A missing or empty file is an empty registry. A file that cannot be read is a
    // Failure naming the file and why; one that is not a registry export reads as
    // empty and is never rewritten.
    static RegFile Load(const std::string& path, RootKey root, const FileReader& read = ReadSettingsFile);

    bool Writable() const { return writable_; }
    bool KeyExists(std::string_view keyPath) const;
    bool HasSubkeys(std::string_view keyPath) const;
    const RegValue* FindValue(std::string_view keyPath, std::string_view valueName) const;

    // The key must exist. An existing value line is rewritten where it stands.
    void SetValue(std::string_view keyPath, std::string_view valueName, const RegValue& value);
    // Adds the key (its parents come with it); nothing when it exists.
    void AddKey(std::string_view keyPath);
    // Takes out the key's sections; the caller checks that it has no subkeys.
    void RemoveKey(std::string_view keyPath);

    // Atomically replaces the file (temporary file beside it, fsync, rename).
    bool Save(const std::string& path) const;

private:
    enum class Encoding { Utf8, Utf8Bom, Utf16Le };
    enum class Kind { Key, DeleteKey, Value, Other };

    struct Line {
        std::string text;
        std::string eol;
    };
    // One logical line: a hex value may run on over several physical lines.
    struct Entry {
        Kind kind = Kind::Other;
        std::size_t first = 0;
        std::size_t last = 0;
        bool comment = false;
        bool ourRoot = false;   // Key / DeleteKey: names a key under this file's root
        std::string key;        // Key / DeleteKey: lower case, normalised
        std::string rawName;    // Value: the name as written ("Name" or @)
        std::string name;       // Value: lower case
        bool deletes = false;   // Value: "Name"=-
        RegValue value;
    };
    struct StoredValue {
        RegValue value;
        std::size_t entry = 0;  // the line that set it
    };
    struct Key {
        std::optional<std::size_t> section;  // last key line naming it since it was made
        std::map<std::string, StoredValue> values;
    };

    // The file's bytes as UTF-8 text, noting its encoding and whether it can be written back.
    std::string DecodeText(std::string& bytes);
    // Lines with their own line ends; the first end found is the file's.
    void SplitLines(const std::string& text);
    // A file that is not a registry export is read as empty and never written.
    void KeepOnlyAnExport();
    void Parse();
    void ParseLine(std::size_t& i);
    bool Header(std::string_view text, Entry& entry) const;
    bool ValueLine(std::string_view text, Entry& entry) const;
    void Build();
    void Insert(std::size_t at, std::string text);
    void Append(std::string text);
    std::string FormatData(const RegValue& value) const;
    std::string KeyLine(std::string_view keyPath, bool deletion) const;

    RootKey root_ = RootKey::LocalMachine;
    bool writable_ = true;
    bool regedit4_ = false;
    Encoding encoding_ = Encoding::Utf8;
    std::string eol_ = "\r\n";
    std::vector<Line> lines_;
    std::vector<Entry> entries_;
    std::map<std::string, Key> keys_;
};

// Count of characters, as the single-byte code page would hold the text.
std::size_t CharacterCount(std::string_view utf8);

}  // namespace doz::settings
