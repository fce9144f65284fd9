/*
 * Turns a quote request message into a new job and into the one-row record its request report
 * shows. QuoteRequest reads the message's fields once. For a new load, JobMaker locks the shop's
 * counter row, finds or adds the owner and the car, takes the first free job number, picks the
 * insurer, writes the job and its remarks row, and then advances the counter. On a reprint no job
 * is made, and the quote number comes from the file name. Either way the report is queued in
 * ctx.afterwards instead of being shown at once.
 */
#include "qml_in/request_load.h"

#include <memory>
#include <optional>

#include "core/failure.h"
#include "core/picture.h"
#include "core/text.h"
#include "qml_in/message_values.h"
#include "reports/print_preview.h"
#include "xml/document.h"

namespace doz::qml_in {

namespace {

// rfind from position 0 can only match at the very start, so it tests a prefix without scanning
// the whole text.
bool StartsWith(const std::string& text, std::string_view start) { return text.rfind(start, 0) == 0; }
bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The name without its salutation, where the salutation stands as a word of it.
std::string RemoveSalutation(const std::string& name, const std::string& salutation) {
    // With no salutation there is nothing to cut, so the name only loses its outer blanks.
    if (salutation.empty()) return std::string(Trim(name));
    std::string rest;
    std::size_t from = 0;
    // Each occurrence is cut only where it stands as a whole word. For "MRS SMITH" with salutation
    // "MR", the match at 0 is followed by 'S', so it is kept. For "MR JOHN" the match is cut,
    // leaving "JOHN".
    for (std::size_t at = name.find(salutation); at != std::string::npos; at = name.find(salutation, at + 1)) {
        const std::size_t end = at + salutation.size();
        const bool wordStart = at == 0 || name[at - 1] == ' ';
        const bool wordEnd = end == name.size() || name[end] == ' ';
        // An occurrence that begins inside the span of the previous cut is skipped, so no text is
        // copied twice or backwards.
        if (!wordStart || !wordEnd || at < from) continue;
        rest += name.substr(from, at - from);
        from = end;
    }
    rest += name.substr(from);
    return std::string(Trim(rest));
}

// What a request carries, as the job and its report take it.
struct QuoteRequest {
    // These are the message's texts as they stand; only the three amounts below are turned into
    // numbers.
    std::string incident, contract, rego, claim, reinstatement, incidentDate, requestDate, sumInsured;
    std::string make, model, bodyStyle, buildDate, engineNo, vin;
    std::string homePhone, businessPhone, mobilePhone, fax, quoteDate, towed, hireCar, damage;
    double excess = 0, contribution = 0, basicExcess = 0;
    std::string quoteType;  // "", "P", "A" or "C"
    std::string buildYear;  // MM/yyyy
    OwnerName owner;

    explicit QuoteRequest(const xml::Document& doc) {
        auto text = [&](std::string_view element) { return doc.GetNodeText(element); };
        incident = text("IncidentDescription");
        contract = text("ContractText");
        quoteType = QuoteTypeCode(doc.GetNodeXML("RequestType"));
        excess = MessageNumberOrZero("ExcessToCOllect", text("ExcessToCOllect"));  // the insurers' spelling
        contribution = MessageNumberOrZero("OwnersContributionToCollect", text("OwnersContributionToCollect"));
        basicExcess = MessageNumberOrZero("BasicExcess", text("BasicExcess"));
        rego = text("RegistrationNo");
        claim = text("InsuranceClaimNo");
        reinstatement = text("ReinstatementNo");
        incidentDate = LeftChars(text("IncidentDateTime"), 8);
        requestDate = text("RequestDate");
        sumInsured = text("SumInsured");
        make = text("Make");
        model = text("Model");
        bodyStyle = doc.GetNodeValue("BodyStyle");
        buildDate = LeftChars(text("BuildDate"), 6);
        // A six-character build date such as "201907" becomes "07/2019". Any other length gets
        // "01/" put in front, so "2019" becomes "01/2019" and an empty date becomes "01/".
        buildYear = buildDate.size() == 6 ? buildDate.substr(4, 2) + "/" + buildDate.substr(0, 4) : "01/" + buildDate;
        engineNo = text("EngineNo");
        vin = text("VIN");
        homePhone = text("HomePhone");
        businessPhone = text("BusinessPhone");
        mobilePhone = text("MobilePhone");
        fax = text("Fax");
        quoteDate = text("EstimatedQuoteDate");
        // Towing and hire car are decided by the element's name appearing anywhere in the root's
        // markup, not by its value. A present element reads "Yes" or "Hire Car Required" whatever
        // it holds.
        const std::string markup = doc.Root().Markup();
        towed = Contains(markup, "VehicleTowed") ? "Yes" : "No";
        hireCar = Contains(markup, "HireCarIndicator") ? "Hire Car Required" : "";
        damage = doc.GetNodeList("DamagedArea");

        owner = SplitOwnerName(text("Name"));
    }
};

const char* QuoteTypeName(const std::string& code) {
    // Any non-empty code other than "P" or "C", not only "A", reads as "Assessed".
    return code.empty() ? "" : code == "P" ? "Partnered" : code == "C" ? "Comparison" : "Assessed";
}

// Holds references to the session and the request, so both must outlive it. It is only used as a
// temporary inside LoadRequest's trapped block.
class JobMaker {
public:
    JobMaker(Session& s, const QuoteRequest& r) : s_(s), r_(r), db_(s.module.Db()) {}

    // False when the job can have no insurer.
    bool Make(std::string& quoteNo) {
        // The counter row is locked before anything is read, so two loads at once neither
        // take one job number nor both add the same new owner or vehicle.
        Execute("update CINFO set quote_val = quote_val", {});
        // Owner comes before Car because a new car row stores the owner's customer number.
        const Value custId = Owner();
        const std::string paintGroup = Car(custId);

        db::Recordset counter = Open("select * from CINFO", {});
        counter.MoveFirst();
        // n is the number the job gets. The counter is later set to n + 1, so the next load starts
        // its search just past it. The addition is done in 64 bits so that n at its maximum does
        // not overflow.
        const std::int32_t n = NextQuoteNo(counter, quoteNo);
        const std::optional<JobInsurer> insurer = ChooseInsurer();
        // When no insurer can be found, the job, its remarks row and the counter update are not
        // written. The owner and car rows added above are not undone here.
        if (!insurer) return false;
        WriteJob(quoteNo, *insurer, paintGroup, counter);
        // The remarks read today's date as dd/MM/yy in parentheses, followed by ":Quote Request".
        // The incident description goes into the notes.
        Execute("insert into quote3 (qtnno, subquote, remarks, incident_notes) values (?, '0', ?, ?)",
                {quoteNo, "(" + FormatDate(Today(), "dd/MM/yy") + ":Quote Request)", r_.incident});

        counter.Set("quote_val", static_cast<std::int64_t>(n) + 1);
        Write(counter);
        return true;
    }

private:
    // The labour type and insurer the new job is made for.
    struct JobInsurer {
        Value type;
        Value id;
    };

    // The job's number from the shop's counter; the counter's value it was taken at.
    std::int32_t NextQuoteNo(const db::Recordset& counter, std::string& quoteNo) {
        // The job number is prefix, number, then suffix. For example, prefix "Q", counter 120 and
        // an empty suffix give "Q120" when that number is free, or the next free number after it.
        const std::string prefix = counter["quote_pre"].AsText(), suffix = counter["quote_suf"].AsText();
        const std::int32_t n =
            GetNextQuoteNo(s_, static_cast<std::int32_t>(counter["quote_val"].AsInteger()), prefix, suffix);
        quoteNo = prefix + std::to_string(n) + suffix;
        return n;
    }

    // The one trading insurer, or else the universal one; none, after telling the user,
    // when that does not exist.
    std::optional<JobInsurer> ChooseInsurer() {
        const db::Recordset& insurer = *s_.message.rsDozInsurer;
        // Exactly one trading insurer row gives that insurer's labour type and id. None or several
        // fall back to the universal insurer, with labour type "NTAR".
        if (insurer.RecordCount() == 1) return JobInsurer{insurer["labourtype"], insurer["insurer_id"]};
        db::Recordset universal = Open("select * from Insurer where name = ?", {"DOZ Universal Insurer"});
        if (universal.RecordCount() == 0) {
            s_.ui.ShowMessage({"Cannot load this message. 'DOZ Universal Insurer' does not exist.", ui::Buttons::OK,
                               ui::Icon::None, "", 1});
            return std::nullopt;
        }
        universal.MoveFirst();
        return JobInsurer{Value("NTAR"), universal["insurer_id"]};
    }

    void WriteJob(const std::string& quoteNo, const JobInsurer& chosen, const std::string& paintGroup,
                  const db::Recordset& counter) {
        const db::Recordset& insurer = *s_.message.rsDozInsurer;
        // For "NTAR", the remove-assemble and paint rates both take the insurer's rr_rate.
        // Otherwise they take ra_rate and the paint group's rate.
        const bool ntar = chosen.type.AsText() == "NTAR";
        // The '~' key only serves to open quote1 with its columns so AddNew can append the job
        // row.
        db::Recordset job = Open("select * from quote1 where qtnno = ?", {"~"});
        job.AddNew();
        const std::pair<const char*, Value> columns[] = {
            {"qtnno", quoteNo},
            {"subquote", "0"},
            {"qtndate", Value(Today())},
            {"quoter", ""},
            {"claim", r_.claim},
            {"type", chosen.type},
            {"insurer_id", chosen.id},
            {"rego", r_.rego},
            {"rr_rate", insurer["rr_rate"].AsDouble()},
            {"ra_rate", (ntar ? insurer["rr_rate"] : insurer["ra_rate"]).AsDouble()},
            {"paint_rate", ntar ? insurer["rr_rate"].AsDouble() : PaintRate(paintGroup)},
            {"newpc", insurer["new_mu"]},
            {"secondpc", counter["second_mu"]},
            {"recorepc", counter["recore_mu"]},
            {"afterpc", counter["after_mu"]},
            {"qsent", "R"},
            {"excess", r_.excess},
            {"contri", r_.contribution},
            {"claim_th", r_.basicExcess},
            {"excess_gst", 1},
            {"Total", 0.0},
            {"prttotal", 0.0},
            {"mistotal", 0.0},
            {"override", 0.0},
            {"rr_override", 0.0},
            {"ra_override", 0.0},
            {"paint_override", 0.0},
            {"msgno", "000"},
            {"reinstat", r_.reinstatement},
            {"quotetype", r_.quoteType},
            {"quotechanged", true},
            {"invoiced", false},
        };
        for (const auto& [column, value] : columns) job.Set(column, value);
        Write(job);
    }

    db::Recordset Open(const std::string& sql, const db::Params& params) { return s_.RequireRS(sql, params); }
    void Execute(const std::string& sql, const db::Params& params) {
        // A failed statement throws the connection's failure, which ends the load inside
        // LoadRequest's trap.
        if (!db_.DBExecute(sql, params)) throw db_.Unavailable();
    }
    static void Write(db::Recordset& rs) {
        rs.Update();
        rs.UpdateBatch();
    }
    DateTime Today() const {
        // The host's clock with the time zeroed, so qtndate and the remarks carry the day only.
        const DateTime now = s_.module.Host().clock();
        return DateTime{now.year, now.month, now.day, 0, 0, 0};
    }

    // The owner's customer number: the customer of that first and last name, or a new one.
    Value Owner() {
        // Names are cut to 25 and 35 characters before the lookup, so a request matches the
        // customer a previous load stored with the same cut.
        const std::string firstName = LeftChars(r_.owner.firstName, 25);
        const std::string lastName = LeftChars(r_.owner.lastName, 35);
        db::Recordset customers =
            Open("select * from Customer where firstname = ? and name = ? order by name", {firstName, lastName});
        // Several customers of that name resolve to the first row returned.
        if (customers.RecordCount() > 0) {
            customers.MoveFirst();
            return customers["cust_id"];
        }
        // A new customer has no address or email, and has account "190".
        customers.AddNew();
        const std::pair<const char*, Value> columns[] = {
            {"name", lastName},         {"firstname", firstName}, {"salutation", r_.owner.salutation},
            {"street", ""},             {"suburb", ""},           {"phone_b", r_.businessPhone},
            {"fax", r_.fax},            {"phone_p", r_.homePhone}, {"email", ""},
            {"mobile", r_.mobilePhone}, {"account", "190"},
        };
        for (const auto& [column, value] : columns) customers.Set(column, value);
        Write(customers);
        return customers["cust_id"];
    }

    // The vehicle's paint group: the car of that registration, or a new one.
    std::string Car(const Value& custId) {
        db::Recordset cars = Open("select * from car where rego = ?", {r_.rego});
        // A car is matched by registration alone. An existing car keeps its owner and paint group.
        // A new one gets fixed defaults, including paint group "M1", so its paint rate is the
        // insurer's m1_rate.
        if (cars.RecordCount() == 0) {
            cars.AddNew();
            const std::pair<const char*, Value> columns[] = {
                {"rego", r_.rego},   {"model_id", 413},       {"Year", r_.buildYear},
                {"body_id", "4"},    {"engine", r_.engineNo}, {"cust_id", custId.AsInteger()},
                {"vin", r_.vin},     {"cylinders", 4},        {"xmission", "Automatic"},
                {"paint_gp", "M1"},
            };
            for (const auto& [column, value] : columns) cars.Set(column, value);
            Write(cars);
        }
        cars.MoveFirst();
        return cars["paint_gp"].AsText();
    }

    double PaintRate(const std::string& paintGroup) const {
        static const std::pair<const char*, const char*> kRates[] = {{"M1", "m1_rate"}, {"M2", "m2_rate"},
                                                                     {"M3", "m3_rate"}, {"S1", "s1_rate"},
                                                                     {"S2", "s2_rate"}, {"S3", "s3_rate"}};
        // A paint group outside the six listed gives a paint rate of 0.
        for (const auto& [group, column] : kRates)
            if (paintGroup == group) return (*s_.message.rsDozInsurer)[column].AsDouble();
        return 0;
    }

    Session& s_;
    const QuoteRequest& r_;
    db::DbAccess& db_;
};

}  // namespace

// The prefix tests all run, and the last one that holds wins. "MRS JONES" fails "MR " because of
// the S, then matches "MRS ". A couple form found anywhere overrides them: "MR & MRS SMITH" first
// gets "MR", then "MR & MRS".
std::string GetSalutation(const std::string& name) {
    std::string result;
    static const std::pair<const char*, const char*> kStarts[] = {
        {"MR ", "MR"},     {"Mr ", "Mr"},     {"MRS ", "MRS"}, {"Mrs ", "Mrs"}, {"MISS ", "MISS"},
        {"Miss ", "Miss"}, {"MS ", "MS"},     {"Ms ", "Ms"},   {"DR ", "DR"},   {"Dr ", "Dr"}};
    // Every test runs; the last that holds wins.
    for (const auto& [start, salutation] : kStarts)
        if (StartsWith(name, start)) result = salutation;
    for (const char* couple : {"MR & MRS", "Mr & Mrs", "mr & mrs"})
        if (Contains(name, std::string(couple) + " ")) result = couple;
    return result;
}

OwnerName SplitOwnerName(const std::string& fullName) {
    OwnerName n;
    // Dots are dropped first, so "Mr. Smith" becomes "Mr Smith" and matches "Mr ".
    const std::string name = RemoveAll(fullName, '.');
    n.salutation = GetSalutation(name);
    n.rest = RemoveSalutation(name, n.salutation);
    // Without a salutation, the whole remaining name becomes the last name and the first name is
    // empty. "JOHN SMITH" gives last name "JOHN SMITH". With one, the name splits at its last
    // blank. "MR JOHN PAUL SMITH" gives first name "JOHN PAUL" and last name "SMITH".
    n.firstName = n.salutation.empty() ? "" : GetFirstName(n.rest);
    n.lastName = n.salutation.empty() ? n.rest : GetLastName(n.rest);
    return n;
}

std::string GetFirstName(const std::string& name) {
    const std::string_view t = Trim(name);
    // A one-word name has no blank, so the first name is empty and GetLastName returns the whole
    // word.
    const auto blank = t.rfind(' ');
    return blank == std::string_view::npos ? "" : std::string(t.substr(0, blank));
}

std::string GetLastName(const std::string& name) {
    const std::string_view t = Trim(name);
    const auto blank = t.rfind(' ');
    return std::string(blank == std::string_view::npos ? t : t.substr(blank + 1));
}

// Probes quote1 for prefix + n + suffix, starting at the counter's value and counting up until a
// number has no job. Reaching INT32_MAX while still taken throws an overflow inside the trap.
std::int32_t GetNextQuoteNo(Session& s, std::int32_t start, const std::string& prefix, const std::string& suffix) {
    std::int32_t n = start;
    s.Trap("orbEcom.modLoadMsg.GetNextQuoteNo", [&] {
        for (;;) {
            const db::Recordset used = s.RequireRS("select qtnno from quote1 where qtnno = ?",
                                                               {prefix + std::to_string(n) + suffix});
            if (used.RecordCount() == 0) return;
            if (n == INT32_MAX) throw failure::Overflow();
            ++n;
        }
    });
    return n;
}

namespace {

// Builds a one-row recordset from a field list rather than opening a table, so nothing here
// reaches the database.
db::Recordset RequestRecord(const QuoteRequest& r, const std::string& quoteNo) {
    using T = FieldType;
    db::Recordset rs({{"Quote", T::Text},         {"Rego", T::Text},     {"CLaim", T::Text},
                      {"Fullname", T::Text},      {"qtn_type", T::Text}, {"Insured", T::Double},
                      {"Excess", T::Double},      {"Incident_date", T::Text}, {"damage", T::Text},
                      {"tow", T::Text},           {"sevent", T::Text},   {"make", T::Text},
                      {"model", T::Text},         {"body", T::Text},     {"built", T::Text},
                      {"req_date", T::Text},      {"qtn_by", T::Text},   {"hire_car", T::Text},
                      {"rovi_text", T::Text}});
    rs.AddNew();
    const std::pair<const char*, Value> fields[] = {
        {"quote", quoteNo},
        {"rego", r.rego},
        {"claim", r.claim},
        {"fullname", LeftChars(r.owner.rest, 50)},
        {"qtn_type", QuoteTypeName(r.quoteType)},
        // A request without a sum insured still loads; the report leaves it blank.
        {"insured", Trim(r.sumInsured).empty() ? Value() : Value(MessageNumber("SumInsured", r.sumInsured))},
        {"excess", r.basicExcess},
        {"incident_date", DayMonthYear(r.incidentDate)},
        {"damage", r.damage},
        {"tow", r.towed},
        {"sEVENT", r.incident},
        {"make", r.make},
        {"model", r.model},
        {"body", r.bodyStyle},
        {"BUILT", r.buildYear},
        {"req_date", DayMonthYear(r.requestDate)},
        {"qtn_by", DayMonthYear(r.quoteDate)},
        {"hire_car", r.hireCar},
        {"rovi_text", r.contract},
    };
    for (const auto& [field, value] : fields) rs.Set(field, value);
    rs.Update();
    return rs;
}

}  // namespace

// Rebuilds the request report's record from the session's message alone; no job or counter is
// touched.
db::Recordset QuoteRequestRecord(const Session& s, const std::string& quoteNo) {
    return RequestRecord(QuoteRequest(s.message.XmlDoc), quoteNo);
}

bool LoadRequest(Session& s, LoadContext& ctx) {
    // The result starts true for a new load and false for a reprint. Only a missing insurer turns
    // a new load's result false.
    bool result = !ctx.reprint;
    s.Trap("orbEcom.modLoadMsg.LoadRequest", [&] {
        const QuoteRequest request(s.message.XmlDoc);
        std::string quoteNo;
        if (ctx.reprint) {
            // On a reprint, the quote number is the file name up to its first underscore, so
            // "Q120_1.xml" gives "Q120". A name without an underscore leaves the number empty.
            const auto underscore = ctx.fileName.find('_');
            if (underscore != std::string::npos) quoteNo = ctx.fileName.substr(0, underscore);
        } else {
            if (!JobMaker(s, request).Make(quoteNo)) {
                result = false;
                return;
            }
            ctx.newQuoteNo = quoteNo;
        }
        // The record is shared so it outlives this block until the queued callback runs. The
        // insurer's name is taken now, but the session is captured by reference and must still
        // exist when the report is shown.
        auto record = std::make_shared<db::Recordset>(RequestRecord(request, quoteNo));
        ctx.afterwards.push_back([&s, record, insurer = DozInsurerName(s).AsText()] {
            reports::ShowForm(s, kQuoteRequestReport, insurer, record.get());
        });
    });
    return result;
}

}  // namespace doz::qml_in
