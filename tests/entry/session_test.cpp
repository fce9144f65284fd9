/*
 * Checks how a `Session` behaves over an installation whose job database cannot be opened.
 */
#include <gtest/gtest.h>

#include "core/failure.h"
#include "entry/session.h"
#include "support/installation.h"
#include "ui/scripted_ui.h"

namespace doz {
namespace {

TEST(Session, DatabaseThatCannotBeOpenedIsToldOnceByGetRSOnly) {
    test::Installation inst({.database = false});
    Module& module = inst.MakeModule();
    ui::ScriptedUi ui;
    Session s(module, ui);
    // `DBGetRS` returns no rows and shows one `Critical` message that starts with the fixed
    // failure text.
    EXPECT_FALSE(s.DBGetRS("SELECT * FROM quote1").has_value());
    ASSERT_EQ(ui.Transcript().size(), 1u);
    EXPECT_EQ(ui.Transcript()[0].icon, "Critical");
    EXPECT_EQ(ui.Transcript()[0].text.rfind("-2147467259: Could not Initialize Database! - Cannot open the job database ",
                                            0),
              0u);
    // Direct calls on the module's database fail quietly: no result, no connection and no further
    // message.
    EXPECT_FALSE(module.Db().DBExecute("SELECT 1").has_value());
    EXPECT_EQ(module.Db().GetConnection(), nullptr);
    EXPECT_EQ(ui.Transcript().size(), 1u);
    // Work that needs the rows fails with the reason, after the same message.
    EXPECT_THROW(s.RequireRS("SELECT * FROM quote1"), Failure);
    EXPECT_EQ(ui.Transcript().size(), 2u);
}

}  // namespace
}  // namespace doz
