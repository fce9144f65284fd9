#pragma once
// Folder and file-name rules as pure functions of a path style, so the Windows
// texts of the host (C:\orbdoc\, \\SRV\orbdoc$\) hold exactly and a POSIX build
// uses '/'.
// Nothing here throws: a name that may not be used shows only as IsSafeFileNamePart's false.
#include <string>
#include <string_view>

namespace doz {

enum class PathStyle { Windows, Posix };

char Separator(PathStyle style);
PathStyle NativePathStyle();

// The root of the drive the module was loaded from: "C:\" for a module in
// C:\Program Files\..., "/" on POSIX.
std::string ModuleDrive(PathStyle style, std::string_view moduleFolder);

// The default of a mailbox or images folder ("orbdoc", "orbimg"): on the
// module's drive when the database server is this machine, else the server's
// hidden share. `drive` is what ModuleDrive gives.
std::string DefaultFolder(PathStyle style, bool serverIsLocal, std::string_view drive,
                          std::string_view serverName, std::string_view folderName);

// The zip folder beside the home: orbdoc becomes orbzip. Windows upper-cases
// the whole home first, as the host did; POSIX names are case-sensitive, so
// only the folder name changes there.
std::string ZipPathFor(PathStyle style, std::string_view ecomHome);

std::string DefaultPathDefault(PathStyle style);

// Folder texts end in a separator and are used as they stand.
std::string JoinPath(PathStyle style, std::string_view folder, std::string_view name);

// '*' and '?' wildcards, ignoring ASCII case as Windows does ("*.xml", "Q_*.jpg").
bool MatchesPattern(std::string_view name, std::string_view pattern);

// The last segment after '/' or '\'.
std::string FileName(std::string_view path);

// False for anything that could leave its folder or confuse a file system:
// empty, a separator, "..", ':' or a control character. Names built from
// message content must pass this.
bool IsSafeFileNamePart(std::string_view s);

}  // namespace doz
