#pragma once
// A client-side copy of query rows with the host's record-set behaviour: fields by
// name ignoring case, a current row, Find, Filter, Sort, edits kept locally and
// written back by primary key with an optimistic check. Also used in memory, with
// declared fields, for report rows.
// Failures: thrown as doz::Failure; a row changed meanwhile by someone else is kRowConflict.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/value.h"
#include "db/connection.h"
#include "db/row_store.h"

namespace doz::db {

struct Field {
    std::string name;
    FieldType type = FieldType::Text;
};

enum class RowStatus : std::uint8_t { Unchanged, Modified, New, Deleted };

class Recordset {
public:
    Recordset() = default;
    // An in-memory record set with declared fields and no rows.
    explicit Recordset(std::vector<Field> fields);

    // Reads every row of an executed statement.
    static Recordset Load(Statement& statement, std::string source);
    // Binds the record set to its connection so edits can be written back.
    void Attach(std::shared_ptr<Connection> connection, CursorType cursor, LockType lock);
    // Detaches from the connection; the rows stay readable.
    void Disconnect() { connection_.reset(); }
    bool IsConnected() const { return connection_ != nullptr; }

    // Fields.
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    const Field& FieldAt(int index) const { return fields_.at(static_cast<std::size_t>(index)); }
    // -1 when there is no such field.
    int FieldIndex(std::string_view name) const;
    bool HasField(std::string_view name) const { return FieldIndex(name) >= 0; }

    // Navigation over the visible rows (the filter's, in the sort's order).
    // The host's EOF and BOF (those names are taken by the C library).
    bool Eof() const { return pos_ >= static_cast<long>(order_.size()); }
    bool Bof() const { return pos_ < 0; }
    bool AtEnd() const { return Eof() || Bof(); }
    long RecordCount() const;
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    // 1-based position among the visible rows; 0 when at BOF or EOF.
    long AbsolutePosition() const;
    void SetAbsolutePosition(long position);

    // Values of the current row; a missing field or no current row is a failure.
    const Value& Get(std::string_view name) const { return Get(RequireField(name)); }
    const Value& Get(int index) const;
    const Value& operator[](std::string_view name) const { return Get(name); }
    void Set(std::string_view name, Value value) { Set(RequireField(name), std::move(value)); }
    void Set(int index, Value value);
    // The value as first read (before this row's edits).
    const Value& OriginalValue(std::string_view name) const;
    RowStatus Status() const;

    // Find: from the current row (or the next one when skipCurrent) forward, the first row
    // that meets the criterion ("seq_no = 5", "qtnno = '12345'"); EOF when none does.
    bool Find(std::string_view criterion, bool skipCurrent = false);
    // The same with a field and a value, without parsing.
    bool FindValue(std::string_view field, const Value& value, bool skipCurrent = false);
    // Shows only the rows that meet the criteria (AND, OR, parentheses); "" shows all.
    void Filter(std::string_view criteria);
    const std::string& FilterText() const { return filter_; }
    // "field [ASC|DESC], ..."; "" restores the read order.
    void Sort(std::string_view order);

    // Editing. AddNew appends a row and makes it current.
    void AddNew();
    // Ends the edit of the current row. With an immediate lock type (not batch) on a
    // connected record set, the row is written to the database at once.
    void Update();
    // Undoes the pending edits of the current row.
    void CancelUpdate();
    // Marks the current row deleted; it is removed from the database by UpdateBatch.
    void Delete();
    // Writes every changed, added and deleted row in one transaction (unless the
    // connection already has one open). A row changed by someone else since it was read
    // is a conflict failure; on any failure the rows keep their pending edits.
    void UpdateBatch();
    // Rows with pending edits.
    long PendingCount() const;

    // The table that UpdateBatch writes to (read from a single-table query) and its key.
    const std::string& BaseTable() const { return baseTable_; }
    void SetBaseTable(std::string table) { baseTable_ = std::move(table); }

    const std::string& Source() const { return source_; }

private:
    friend class Connection;
    struct Row {
        RowStatus status = RowStatus::Unchanged;
        std::int32_t original = -1;  // index into originals_ once the row is edited
    };

    int RequireField(std::string_view name) const;
    std::size_t CurrentRow() const;
    Value* RowValues(std::size_t row) { return data_.Row(row); }
    const Value* RowValues(std::size_t row) const { return data_.Row(row); }
    void RebuildOrder();
    std::vector<std::pair<int, bool>> SortKeys(std::string_view order) const;
    void BuildNameIndex();
    void WriteRows(const std::vector<std::size_t>& pending);
    struct Batch;
    // One pending row as its statement: a delete, an update or an insert.
    void WriteRow(std::size_t row, Batch& batch);
    void DeleteRow(std::size_t row, Batch& batch);
    void UpdateRow(std::size_t row, Batch& batch);
    void InsertRow(std::size_t row, Batch& batch);
    // The update of the batch's current shape, made once per shape.
    const std::string& UpdateStatement(Batch& batch) const;
    // " WHERE k1 = ? AND ..."
    std::string WhereKeys(const std::vector<int>& keys) const;
    // The row as first read; its current values while it has no edits.
    const Value* OriginalValues(std::size_t row) const;
    void AcceptRow(std::size_t row);
    // After a write: forgets what was written, compacting when rows were deleted.
    void Settle();
    void Compact();
    std::vector<std::size_t> PendingRows() const;

    std::vector<Field> fields_;
    std::unordered_map<std::string, int> nameIndex_;  // lower-cased name -> index
    RowStore data_;
    std::vector<Row> rows_;
    std::vector<std::vector<Value>> originals_;
    std::vector<std::uint32_t> edited_;  // rows that left Unchanged since the last write; may repeat
    std::vector<std::uint32_t> order_;  // visible rows
    long pos_ = 0;
    bool onDeleted_ = false;  // the current row was just deleted; the next one sits in its place
    std::string filter_;
    std::string sort_;
    std::string source_;
    std::string baseTable_;
    std::shared_ptr<Connection> connection_;
    CursorType cursor_ = CursorType::Static;
    LockType lock_ = LockType::BatchOptimistic;
};

// The single table a query reads from, or "" when it reads several or none.
std::string SingleTableOf(std::string_view sql);

}  // namespace doz::db
