/*
 * Reads the job database on the host's behalf. FillFromJobDatabase completes the values a caller
 * did not give from the job, its insurer, its car and the shop, and ListJobs gives the job list
 * with an optional case-insensitive search. Only the first row of each query is used, so the ORDER
 * BY clauses decide which insurer, shop or car row wins.
 */
#include "host/host_values.h"

#include "core/text.h"
#include "db/recordset.h"

namespace doz::host {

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
    // A missing quote number is looked up as "", which finds a job only if one has that number.
    a.quoteNo = g.quoteNo.value_or("");

    db::Recordset job = c.Query("SELECT insurer_id, rego FROM quote1 WHERE qtnno = ?", {a.quoteNo});
    // With no job, the insurer falls back to the lowest insurer_id with ecom = 1, and the car
    // query matches no rows, so every car value comes out empty or none.
    db::Recordset insurer =
        !job.Eof() ? c.Query("SELECT repairer, abn, Name FROM Insurer WHERE insurer_id = ?", {job["insurer_id"]})
                   : c.Query("SELECT repairer, abn, Name FROM Insurer WHERE ecom = 1 ORDER BY insurer_id");
    db::Recordset shop = c.Query("SELECT name, abn FROM CINFO ORDER BY cinfo_id");
    db::Recordset car = !job.Eof() ? c.Query("SELECT make, model, body_style FROM car WHERE rego = ? ORDER BY carid",
                                             {job["rego"]})
                                   : c.Query("SELECT make, model, body_style FROM car WHERE 1 = 0");

    a.repairerId = g.repairerId ? *g.repairerId : FirstValue(insurer, "repairer");
    a.repairerAbn = g.repairerAbn ? *g.repairerAbn : FirstValue(shop, "abn");
    a.repairerName = g.repairerName ? *g.repairerName : FirstValue(shop, "name");
    a.carMake = g.carMake ? *g.carMake : FirstValue(car, "make");
    // Model and body style stay optional: a given value passes through as it is, and a null column
    // gives none rather than "".
    a.carModel = g.carModel ? g.carModel : OptionalValue(car, "model");
    a.carBodyStyle = g.carBodyStyle ? g.carBodyStyle : OptionalValue(car, "body_style");
    a.insurerAbn = g.insurerAbn ? *g.insurerAbn : FirstValue(insurer, "abn");
    a.insurerName = g.insurerName ? *g.insurerName : FirstValue(insurer, "Name");
    return a;
}

std::vector<JobSummary> ListJobs(db::Connection& connection, const std::string& search) {
    // The subquery picks the lowest carid for the rego, so a registration with several car rows
    // still yields one row per job; the LEFT JOINs keep jobs with no car, owner or insurer.
    db::Recordset rows = connection.Query(
        "SELECT q.qtnno, q.rego, q.claim, c.firstname, c.name, i.Name AS insurer FROM quote1 q "
        "LEFT JOIN car ON car.carid = (SELECT MIN(carid) FROM car WHERE car.rego = q.rego) "
        "LEFT JOIN Customer c ON c.cust_id = car.cust_id "
        "LEFT JOIN Insurer i ON i.insurer_id = q.insurer_id ORDER BY q.qtnno DESC");
    const std::string needle = ToLower(search);
    std::vector<JobSummary> jobs;
    for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
        JobSummary j;
        j.quoteNo = rows["qtnno"].AsText();
        j.rego = rows["rego"].AsText();
        j.claim = rows["claim"].AsText();
        j.owner = std::string(Trim(rows["firstname"].AsText() + " " + rows["name"].AsText()));
        j.insurer = rows["insurer"].AsText();
        if (!needle.empty()) {
            const std::string all = ToLower(j.quoteNo + "\n" + j.rego + "\n" + j.owner + "\n" + j.insurer + "\n" + j.claim);
            if (all.find(needle) == std::string::npos) continue;
        }
        jobs.push_back(std::move(j));
    }
    return jobs;
}

}  // namespace doz::host
