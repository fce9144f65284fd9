/*
 * Lists every job in quote1 with its registration, claim, owner and insurer, then filters the rows
 * in memory by the lowercased search text.
 */
#include "host/job_list.h"

#include "core/text.h"
#include "db/recordset.h"

namespace doz::host {

std::vector<JobSummary> ListJobs(db::Connection& connection, const std::string& search) {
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
        // Trim drops the joining space when one name is empty: "" and Smith give Smith.
        j.owner = std::string(Trim(rows["firstname"].AsText() + " " + rows["name"].AsText()));
        j.insurer = rows["insurer"].AsText();
        if (!needle.empty()) {
            // Fields are joined with line breaks so a match cannot run across two fields: search
            // "ab" does not match rego XA with owner Bob, as the text is "xa\nbob".
            const std::string all = ToLower(j.quoteNo + "\n" + j.rego + "\n" + j.owner + "\n" + j.insurer + "\n" + j.claim);
            if (all.find(needle) == std::string::npos) continue;
        }
        jobs.push_back(std::move(j));
    }
    return jobs;
}

}  // namespace doz::host
