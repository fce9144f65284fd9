#include "settings/connection_string.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/registry.h"
#include "support/temp_dir.h"

namespace doz::settings {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(ChooseDriver, NativeClientFromVersionSixAsTextOrWhenAskedFor) {
    struct Case {
        const char* currentVersion;
        const char* useNativeClient;
        OdbcDriver expected;
    };
    const Case cases[] = {
        {"5.1", "0", OdbcDriver::SqlServer},
        {"6.0", "0", OdbcDriver::SqlNativeClient},
        {"6.1", "0", OdbcDriver::SqlNativeClient},
        {"5.1", "1", OdbcDriver::SqlNativeClient},
        {"", "", OdbcDriver::SqlServer},
        // compared as text, so a two-digit version sorts low
        {"10.0", "0", OdbcDriver::SqlServer},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseDriver(c.currentVersion, c.useNativeClient), c.expected)
            << c.currentVersion << " / " << c.useNativeClient;
}

TEST(BuildConnectionString, ServerPartInstanceAndLocalPipe) {
    struct Case {
        OdbcDriver driver;
        const char* server;
        const char* instance;
        const char* computer;
        std::string expected;
        std::string serverAfter;
    };
    const Case cases[] = {
        {OdbcDriver::SqlServer, "(local)", "SQLEXPRESS", "WS1",
         "Driver={SQL Server};Server=(local)\\SQLEXPRESS;Database=OrbSql;Uid=sa;Pwd=pw;", "(local)"},
        {OdbcDriver::SqlServer, "WS1", "SQLEXPRESS", "WS1",
         "Driver={SQL Server};Server=lpc:(local)\\SQLEXPRESS;Database=OrbSql;Uid=sa;Pwd=pw;", "lpc:(local)"},
        {OdbcDriver::SqlServer, "ws1", "", "WS1", "Driver={SQL Server};Server=ws1\\;Database=OrbSql;Uid=sa;Pwd=pw;",
         "ws1"},
        {OdbcDriver::SqlNativeClient, "WS1", "SQLEXPRESS", "WS1",
         "Driver={SQL Native Client};Server=WS1\\SQLEXPRESS;Database=OrbSql;Uid=sa;Pwd=pw;", "WS1"},
        {OdbcDriver::SqlNativeClient, "SRV\\", "INST", "WS1",
         "Driver={SQL Native Client};Server=SRV\\INST;Database=OrbSql;Uid=sa;Pwd=pw;", "SRV\\"},
        {OdbcDriver::SqlServer, "SRV", "", "WS1", "Driver={SQL Server};Server=SRV\\;Database=OrbSql;Uid=sa;Pwd=pw;",
         "SRV"},
    };
    for (const Case& c : cases) {
        ConnectionValues values{c.server, c.instance, "OrbSql", "pw"};
        EXPECT_EQ(BuildConnectionString(values, c.driver, c.computer), c.expected);
        EXPECT_EQ(values.serverName, c.serverAfter);
    }
}

TEST(ReadConnectionValues, OrdinaryOrMasterValuesNeverCopiedUp) {
    struct Case {
        const char* useMaster;
        const char* machineValues;
        ConnectionValues expected;
    };
    const char* ordinary = "\"SAPwd\"=\"pw\"\n\"DatabaseName\"=\"Jobs\"\n\"InstanceName\"=\"I\"\n";
    const char* master =
        "\"TabletMasterSAPwd\"=\"mpw\"\n\"TabletMasterDatabaseName\"=\"MJobs\"\n"
        "\"TabletMasterInstanceName\"=\"MI\"\n\"TabletMasterServerName\"=\"MSRV\"\n";
    const Case cases[] = {
        // ServerName is only in the per-user store: it is read there and left there
        {"0", ordinary, {"USERSRV", "I", "Jobs", "pw"}},
        {"", ordinary, {"USERSRV", "I", "Jobs", "pw"}},
        {"1", master, {"MSRV", "MI", "MJobs", "mpw"}},
        {"1", ordinary, {"(local)", "", "OrbSql", ""}},
        {"0", master, {"USERSRV", "", "OrbSql", ""}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string machineText = "Windows Registry Editor Version 5.00\n\n"
                                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\orbit32\\frmsplash]\n\"TabletUseMaster\"=\"" +
                                        std::string(c.useMaster) + "\"\n" + c.machineValues;
        WriteFile(dir / "machine.reg", machineText);
        WriteFile(dir / "user.reg",
                  "Windows Registry Editor Version 5.00\n\n"
                  "[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\orbit32\\frmsplash]\n"
                  "\"ServerName\"=\"USERSRV\"\n");
        Registry registry((dir / "machine.reg").string(), (dir / "user.reg").string());
        const ConnectionValues v = ReadConnectionValues(registry);
        const std::string context = std::string("TabletUseMaster ") + c.useMaster + ", " + c.machineValues;
        EXPECT_EQ(v.serverName, c.expected.serverName) << context;
        EXPECT_EQ(v.instanceName, c.expected.instanceName) << context;
        EXPECT_EQ(v.databaseName, c.expected.databaseName) << context;
        EXPECT_TRUE(v.password == c.expected.password) << context;  // not printed
        EXPECT_EQ(ReadFile(dir / "machine.reg"), machineText) << context;
    }
}

TEST(ReadConnectionValues, DriverInputsAreCopiedUp) {
    TempDir dir;
    WriteFile(dir / "machine.reg",
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n\"CurrentVersion\"=\"6.1\"\n");
    Registry registry((dir / "machine.reg").string(), (dir / "user.reg").string());
    EXPECT_EQ(ReadCurrentVersion(registry), "6.1");
    EXPECT_EQ(ReadUseNativeClient(registry), "0");
    // the default was written machine-wide, the key made for it
    EXPECT_EQ(registry.GetKeyValue(RootKey::LocalMachine, "SOFTWARE\\orbit32\\frmSplash", "UseNativeClient"), "0");
}

}  // namespace
}  // namespace doz::settings
