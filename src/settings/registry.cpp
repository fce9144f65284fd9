/*
 * Reads and writes settings kept in two .reg text files, one for the LocalMachine root and one for
 * the user root, chosen by FileFor. Each Registry call loads its file afresh through
 * RegFile::Load, makes its edit and saves the whole file, so no parsed state outlives a call. The
 * shared state is readFailed_: once a load has thrown, Save writes nothing while it stays set.
 * GetHostSetting reads the machine key first, falls back to the per-user application setting,
 * copies that value into the machine store and then removes a matching user key.
 */
#include "settings/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "core/failure.h"
#include "core/text.h"
#include "settings/reg_file.h"

namespace doz::settings {

namespace {

// The host read values into a buffer of this many bytes; a longer text did not fit.
constexpr std::size_t kValueBuffer = 1024;

// The root must end in a backslash: ("SOFTWARE\\", "App", "Main") gives "SOFTWARE\App\Main".
std::string SectionKey(std::string_view root, std::string_view application, std::string_view section) {
    std::string key(root);
    key += application;
    key += '\\';
    key += section;
    return key;
}

std::string AppSettingsKey(std::string_view application, std::string_view section) {
    return SectionKey("Software\\VB and VBA Program Settings\\", application, section);
}

std::string MachineKey(std::string_view application, std::string_view section) {
    return SectionKey("SOFTWARE\\", application, section);
}

// A REG_DWORD is written from the text read as a whole number; negative ones wrap
// to their 32-bit form.
std::optional<std::uint32_t> DwordFromText(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Ten digits at most keeps n within 64 bits even for 9999999999, so the loop cannot overflow.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (negative) {
        // Negatives wrap: "-1" gives 0x100000000 - 1 = 4294967295, and "-2147483648" gives
        // 0x80000000; anything below that is refused.
        if (n > 0x80000000ULL) return std::nullopt;
        return static_cast<std::uint32_t>(0x100000000ULL - n);
    }
    if (n > 0xFFFFFFFFULL) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string HomeFolder() {
    // HOME wins over the password entry; when both fail this returns empty and the user file
    // becomes "/.config/orbit32/user.reg".
    std::string home = EnvironmentValue("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    return home;
}

}  // namespace

Registry::Registry(std::string machineFile, std::string userFile)
    : machineFile_(std::move(machineFile)), userFile_(std::move(userFile)) {}

Registry Registry::FromEnvironment() {
    std::string machine = EnvironmentValue("DOZ_MACHINE_REGISTRY");
    // Each environment variable, when set and non-empty, replaces its default path.
    if (machine.empty()) machine = "/etc/orbit32/machine.reg";
    std::string user = EnvironmentValue("DOZ_USER_REGISTRY");
    if (user.empty()) {
        std::string config = EnvironmentValue("XDG_CONFIG_HOME");
        // A relative XDG_CONFIG_HOME is to be ignored.
        if (config.empty() || config.front() != '/') config = HomeFolder() + "/.config";
        user = config + "/orbit32/user.reg";
    }
    return Registry(std::move(machine), std::move(user));
}

const std::string& Registry::FileFor(RootKey root) const {
    return root == RootKey::LocalMachine ? machineFile_ : userFile_;
}

RegFile Registry::Load(const std::string& path, RootKey root) const {
    try {
        // The failure is noted and rethrown, so the caller still sees it while later saves are
        // refused.
        return RegFile::Load(path, root, read_);
    } catch (const Failure&) {
        readFailed_ = true;
        throw;
    }
}

bool Registry::Save(const RegFile& file, const std::string& path) const {
    // A failed read short-circuits before file.Save, so a file that could not be read is never
    // overwritten.
    return !readFailed_ && file.Save(path);
}

std::string Registry::GetKeyValue(RootKey root, std::string_view keyPath, std::string_view valueName) const {
    const auto file = Load(FileFor(root), root);
    const RegValue* value = file.FindValue(keyPath, valueName);
    if (!value) return "";
    // The count includes a terminator: 1023 characters fit the 1024-byte buffer, while 1024 or
    // more read as an empty string.
    if (value->type == kRegSz) return CharacterCount(value->text) + 1 > kValueBuffer ? "" : value->text;
    if (value->type == kRegDword) return value->text;
    return "";
}

bool Registry::SetKeyValue(RootKey root, std::string_view keyPath, std::string_view valueName,
                           std::string_view text) {
    const std::string& path = FileFor(root);
    auto file = Load(path, root);
    // A missing key makes this fail rather than create it; GetHostSetting relies on that false to
    // create the key and retry.
    if (!file.Writable() || !file.KeyExists(keyPath)) return false;
    const RegValue* stored = file.FindValue(keyPath, valueName);
    // An existing value keeps its type, and a new value is always written as REG_SZ.
    const std::uint32_t type = stored ? stored->type : kRegSz;
    RegValue value{type, std::string(text)};
    if (type == kRegDword) {
        const auto n = DwordFromText(text);
        if (!n) return false;
        value.text = std::to_string(*n);
    } else if (type != kRegSz) {
        return false;  // no text form for binary and the other types
    }
    file.SetValue(keyPath, valueName, value);
    return Save(file, path);
}

void Registry::CreateKey(RootKey root, std::string_view keyPath) {
    const std::string& path = FileFor(root);
    auto file = Load(path, root);
    // Creating an existing key, or writing to a file that cannot be rewritten, is silently a
    // no-op.
    if (!file.Writable() || file.KeyExists(keyPath)) return;
    file.AddKey(keyPath);
    Save(file, path);
}

void Registry::DeleteKey(RootKey root, std::string_view keyPath) {
    const std::string& path = FileFor(root);
    auto file = Load(path, root);
    // A path that normalises to empty is refused, and so is a key that still has subkeys, since
    // RemoveKey leaves that check to its caller.
    if (!file.Writable() || NormalizeKeyPath(keyPath).empty() || !file.KeyExists(keyPath) ||
        file.HasSubkeys(keyPath))
        return;
    file.RemoveKey(keyPath);
    Save(file, path);
}

std::string Registry::GetAppSetting(std::string_view application, std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
    // A missing value yields the default; a value of any type other than text or DWORD yields an
    // empty string.
    const auto file = Load(userFile_, RootKey::CurrentUser);
    const RegValue* value = file.FindValue(AppSettingsKey(application, section), key);
    if (!value) return std::string(defaultValue);
    return value->type == kRegSz || value->type == kRegDword ? value->text : "";
}

bool Registry::SaveAppSetting(std::string_view application, std::string_view section, std::string_view key,
                              std::string_view value) {
    auto file = Load(userFile_, RootKey::CurrentUser);
    // This catches a failure from an earlier load, so the folder is not created when the file will
    // never be saved.
    if (!file.Writable() || readFailed_) return false;
    // The per-user store always exists on the host; here its folder may still be missing.
    std::error_code ec;
    const auto folder = std::filesystem::path(userFile_).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    const std::string keyPath = AppSettingsKey(application, section);
    // AddKey does nothing when the key exists, so it only ensures that SetValue's precondition
    // holds.
    file.AddKey(keyPath);
    file.SetValue(keyPath, key, RegValue{kRegSz, std::string(value)});
    return Save(file, userFile_);
}

std::string GetHostSetting(Registry& registry, std::string_view application, std::string_view section,
                           std::string_view key, std::string_view defaultValue, bool noCopy) {
    const std::string machineKey = MachineKey(application, section);
    // An empty machine value, including a text too long for the buffer, counts as absent and falls
    // through to the user setting.
    std::string value = registry.GetKeyValue(RootKey::LocalMachine, machineKey, key);
    if (!value.empty()) return value;
    value = registry.GetAppSetting(application, section, key, defaultValue);
    if (!value.empty() && !noCopy) {
        // The first attempt fails when the machine key is missing; the retry's result is ignored.
        if (!registry.SetKeyValue(RootKey::LocalMachine, machineKey, key, value)) {
            registry.CreateKey(RootKey::LocalMachine, machineKey);
            registry.SetKeyValue(RootKey::LocalMachine, machineKey, key, value);
        }
        // The trailing backslash is dropped by normalisation, and the user key is kept if it still
        // has subkeys.
        registry.DeleteKey(RootKey::CurrentUser, machineKey + '\\' + std::string(key) + '\\');
    }
    return value;
}

std::string GetSplashSetting(Registry& registry, std::string_view key, std::string_view defaultValue, bool noCopy) {
    return GetHostSetting(registry, "orbit32", "frmsplash", key, defaultValue, noCopy);
}

std::string ComputerName() {
    char name[512] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so the name is terminated
    // even when truncated.
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    std::string result(name);
    // The host's computer name is the short one, never a domain name.
    return result.substr(0, result.find('.'));
}

}  // namespace doz::settings
