/*
 * Builds a call's session around the module. The error log finds its folder by calling back into
 * the module's DefaultPath and uses the platform's clock. Queries that fail show a message box and
 * return no record set, and message files are loaded against the home's DTD folder.
 */
#include "entry/session.h"

#include <utility>

#include "core/path_style.h"
#include "entry/module.h"

namespace doz {

Session::Session(Module& m, ui::Ui& u, Windows& w)
    : module(m), ui(u), windows(w), errorLog(u, [&m] { return m.DefaultPath(); }, m.Host().clock) {}

std::optional<db::Recordset> Session::DBGetRS(const std::string& sql, const db::Params& params,
                                              db::CursorType cursor, db::LockType lock, bool disconnect,
                                              bool reconnect) {
    db::DbAccess& db = module.Db();
    auto rs = db.Query(sql, params, cursor, lock, disconnect, reconnect);
    if (!rs) {
        const auto& failure = db.LastFailure();
        // With no recorded failure the box still shows, as "0: Could not Initialize Database! - "
        // followed by an empty description.
        const long number = failure ? failure->Number() : 0;
        const std::string description = failure ? failure->Description() : "";
        ui.ShowMessage(ui::MessageBox{std::to_string(number) + ": Could not Initialize Database! - " + description,
                                      ui::Buttons::OK, ui::Icon::Critical, ui::kDefaultTitle, 1});
    }
    return rs;
}

db::Recordset Session::RequireRS(const std::string& sql, const db::Params& params) {
    auto rs = DBGetRS(sql, params);
    if (!rs) throw module.Db().Unavailable();
    return std::move(*rs);
}

xml::LoadResult Session::LoadQmlFile(const std::string& path, std::string* sha256) {
    // The DTD folder is EcomHome with "DTD" and the platform's separator appended, so EcomHome
    // must already end in a separator: "C:\Ecom\" gives "C:\Ecom\DTD\".
    return xml::LoadQml(path, call.EcomHome + "DTD" + Separator(module.Host().style), module.Dtds(), sha256,
                        module.ReceivedLimits());
}

}  // namespace doz
