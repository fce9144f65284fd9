/*
 * Fills the values a host passes to the module. Each value the caller gave is kept, and each
 * missing one is read from the first row of a query on the job, its insurer, its car or the shop.
 */
#include "hosting/host_values.h"

#include "db/recordset.h"

namespace doz::hosting {

namespace {

// The first row's field, or "" when there is no row.
std::string FirstValue(db::Recordset& rs, std::string_view field) {
    if (rs.Eof()) return {};
    return rs[field].AsText();
}

// The same, with no value when there is no row or the column is null (the host passes Null then).
std::optional<std::string> OptionalValue(db::Recordset& rs, std::string_view field) {
    if (rs.Eof() || rs[field].IsNull()) return std::nullopt;
    return rs[field].AsText();
}

}  // namespace

EcomArguments FillFromJobDatabase(db::Connection& c, const GivenValues& g) {
    EcomArguments a;
    a.quoteNo = g.quoteNo.value_or("");

    db::Recordset job = c.Query("SELECT insurer_id, rego FROM quote1 WHERE qtnno = ?", {a.quoteNo});
    // With no job, the lowest insurer_id with ecom = 1 supplies the repairer identifier and the
    // insurer values, and the car query matches nothing, so the car values are empty or none.
    db::Recordset insurer =
        !job.Eof() ? c.Query("SELECT repairer, abn, Name FROM Insurer WHERE insurer_id = ?", {job["insurer_id"]})
                   : c.Query("SELECT repairer, abn, Name FROM Insurer WHERE ecom = 1 ORDER BY insurer_id");
    db::Recordset shop = c.Query("SELECT name, abn FROM CINFO ORDER BY cinfo_id");
    db::Recordset car = !job.Eof() ? c.Query("SELECT make, model, body_style FROM car WHERE rego = ? ORDER BY carid",
                                             {job["rego"]})
                                   : c.Query("SELECT make, model, body_style FROM car WHERE 1 = 0");

    // The repairer identifier comes from the insurer row, while the repairer ABN and name come
    // from the shop row with the lowest cinfo_id.
    a.repairerId = g.repairerId ? *g.repairerId : FirstValue(insurer, "repairer");
    a.repairerAbn = g.repairerAbn ? *g.repairerAbn : FirstValue(shop, "abn");
    a.repairerName = g.repairerName ? *g.repairerName : FirstValue(shop, "name");
    a.carMake = g.carMake ? *g.carMake : FirstValue(car, "make");
    a.carModel = g.carModel ? g.carModel : OptionalValue(car, "model");
    a.carBodyStyle = g.carBodyStyle ? g.carBodyStyle : OptionalValue(car, "body_style");
    a.insurerAbn = g.insurerAbn ? *g.insurerAbn : FirstValue(insurer, "abn");
    a.insurerName = g.insurerName ? *g.insurerName : FirstValue(insurer, "Name");
    return a;
}

}  // namespace doz::hosting
