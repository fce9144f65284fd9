#pragma once
// The job database's connection values and the ODBC connection string built from them.
// An unreadable settings file is thrown as Failure; so are a PostgreSQL server or port
// that cannot be used.
#include <string>
#include <string_view>

namespace doz::settings {

class Registry;

struct ConnectionValues {
    std::string serverName;
    std::string instanceName;
    std::string databaseName;
    std::string password;  // goes only into the connection string
};

// The four values, from the TabletMaster... settings when TabletUseMaster is "1",
// else from the ordinary ones; all read without copying up.
ConnectionValues ReadConnectionValues(Registry& registry);

enum class OdbcDriver { SqlServer, SqlNativeClient };

// The Windows version text (HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion,
// value CurrentVersion), read as a host setting that may be copied up.
std::string ReadCurrentVersion(Registry& registry);
// UseNativeClient of the splash settings, default "0", copied up.
std::string ReadUseNativeClient(Registry& registry);

// SQL Native Client when currentVersion >= "6.0" compared as text, or useNativeClient is "1".
OdbcDriver ChooseDriver(const std::string& currentVersion, const std::string& useNativeClient);

// The connection string exactly as the host builds it. With the SQL Server driver and
// a server name equal to the computer's name, values.serverName becomes "lpc:(local)".
std::string BuildConnectionString(ConnectionValues& values, OdbcDriver driver, const std::string& computerName);

// A job database on PostgreSQL, reached through its own ODBC driver.
struct PostgresValues {
    std::string driver;    // the driver's name in odbcinst.ini, or its library's path
    std::string server;
    std::string port;
    std::string database;
    std::string user;
    std::string password;  // goes only into the connection string
};

// PgDriver, PgServer, PgPort, PgDatabase, PgUser and PgPassword of the splash settings,
// none copied up: a password kept in the user's own file stays there.
PostgresValues ReadPostgresValues(Registry& registry);

// An ODBC attribute value in braces with every "}" doubled, so that ";", "{", "}", "="
// and spaces in it are only text.
std::string OdbcBraced(std::string_view value);

// The connection string for the PostgreSQL driver. That driver takes the braces off only
// the password and pqopt, so the database and the user travel inside pqopt, quoted for
// libpq; the server and port stay plain attributes, as the driver reports the server
// back. A server that is no host name or a port that is no port number is a Failure
// naming the setting. Logging by the driver is turned off.
std::string BuildPostgresConnectionString(const PostgresValues& values);

}  // namespace doz::settings
