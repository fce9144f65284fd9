#pragma once
// The host's registry, kept in text files of the Windows registry export format
// ("Windows Registry Editor Version 5.00"): one file for HKEY_LOCAL_MACHINE and one
// for HKEY_CURRENT_USER. A .reg export from a Windows host can be used as it is.
// A settings file that cannot be read is thrown as Failure, by writes too; a write that cannot
// be made returns false (CreateKey and DeleteKey say nothing).
#include <functional>
#include <string>
#include <string_view>

namespace doz::settings {

enum class RootKey { LocalMachine, CurrentUser };
class RegFile;

// What reading a settings file gave. A file that is not there is an empty registry;
// one that is there but cannot be read must never be taken for one.
struct FileBytes {
    enum class Status { Read, Missing, Unreadable };
    Status status = Status::Read;
    std::string bytes;   // Read: the whole file
    int error = 0;       // Unreadable: the errno
    std::string reason;  // Unreadable: why, when the errno's own text does not say it
};

using FileReader = std::function<FileBytes(const std::string& path)>;
// Reads a settings file whole from the file system.
FileBytes ReadSettingsFile(const std::string& path);

class Registry {
public:
    Registry(std::string machineFile, std::string userFile);

    // Files from DOZ_MACHINE_REGISTRY (default /etc/orbit32/machine.reg) and
    // DOZ_USER_REGISTRY (default $XDG_CONFIG_HOME/orbit32/user.reg, or ~/.config/...).
    static Registry FromEnvironment();

    const std::string& MachineFile() const { return machineFile_; }
    const std::string& UserFile() const { return userFile_; }

    // Every file is read through this; tests put another in its place to make reads fail.
    void SetFileReader(FileReader read) { read_ = std::move(read); }

    // A settings file that cannot be read makes every operation below that reads it throw
    // a Failure. From then on no settings file is written (the writes return false or do
    // nothing) until the host starts the user's next operation: a value read anew after
    // a failure must not be copied over settings that were unreadable only for a moment.
    bool ReadFailed() const { return readFailed_; }
    void StartOperation() { readFailed_ = false; }

    // The value as text: REG_SZ as stored, REG_DWORD as decimal; "" when the key or
    // value is missing, empty or of another type. Key paths and value names ignore case.
    std::string GetKeyValue(RootKey root, std::string_view keyPath, std::string_view valueName) const;
    // Writes the value keeping its stored type (a new value is REG_SZ); false when the
    // key does not exist or the file cannot be written. Every other key is kept.
    bool SetKeyValue(RootKey root, std::string_view keyPath, std::string_view valueName, std::string_view text);
    // Creates the key (and its parents); failures are ignored.
    void CreateKey(RootKey root, std::string_view keyPath);
    // Deletes the key when it has no subkeys; failures are ignored.
    void DeleteKey(RootKey root, std::string_view keyPath);

    // The per-user application settings store: (application, section, key), as the
    // host language's GetSetting keeps it under
    // HKEY_CURRENT_USER\Software\VB and VBA Program Settings\<application>\<section>.
    std::string GetAppSetting(std::string_view application, std::string_view section, std::string_view key,
                              std::string_view defaultValue) const;
    bool SaveAppSetting(std::string_view application, std::string_view section, std::string_view key,
                        std::string_view value);

private:
    const std::string& FileFor(RootKey root) const;
    RegFile Load(const std::string& path, RootKey root) const;
    bool Save(const RegFile& file, const std::string& path) const;
    std::string machineFile_;
    std::string userFile_;
    FileReader read_ = ReadSettingsFile;
    mutable bool readFailed_ = false;
};

// The machine-wide setting, else the per-user one, copied up to machine-wide unless
// noCopy is set. Only a value missing from a file that was read (or a file that does
// not exist) falls back; a file that cannot be read is a Failure.
std::string GetHostSetting(Registry& registry, std::string_view application, std::string_view section,
                           std::string_view key, std::string_view defaultValue, bool noCopy);

// Shorthand for application "orbit32", section "frmsplash".
std::string GetSplashSetting(Registry& registry, std::string_view key, std::string_view defaultValue, bool noCopy);

// The computer's name ("" when it cannot be had).
std::string ComputerName();

}  // namespace doz::settings
