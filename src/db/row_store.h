#pragma once
// Row values kept in fixed blocks: a large read never moves what it has read
// already, and a row's values stay together.
// Rows are not range-checked; nothing is thrown but running out of memory.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/value.h"

namespace doz::db {

class RowStore {
public:
    RowStore() = default;
    explicit RowStore(std::size_t fieldCount) : fieldCount_(fieldCount) {}
    RowStore(RowStore&&) noexcept = default;
    RowStore& operator=(RowStore&&) noexcept = default;
    // A copy holds its own values, so a copied record set can be changed on its own.
    RowStore(const RowStore& other) : fieldCount_(other.fieldCount_) {
        for (std::size_t r = 0; r < other.rows_; ++r) {
            Value* row = Append();
            std::copy(other.Row(r), other.Row(r) + fieldCount_, row);
        }
    }
    RowStore& operator=(const RowStore& other) {
        if (this != &other) *this = RowStore(other);
        return *this;
    }

    std::size_t Rows() const { return rows_; }
    Value* Row(std::size_t row) { return blocks_[row / kRowsPerBlock].get() + (row % kRowsPerBlock) * fieldCount_; }
    const Value* Row(std::size_t row) const {
        return blocks_[row / kRowsPerBlock].get() + (row % kRowsPerBlock) * fieldCount_;
    }
    // A new row of nulls.
    Value* Append() {
        if (rows_ % kRowsPerBlock == 0)
            blocks_.push_back(std::make_unique<Value[]>(kRowsPerBlock * (fieldCount_ ? fieldCount_ : 1)));
        return Row(rows_++);
    }
    // Keeps the first rows; the rest are cleared and their blocks freed.
    void Truncate(std::size_t rows) {
        for (std::size_t r = rows; r < rows_; ++r)
            for (std::size_t f = 0; f < fieldCount_; ++f) Row(r)[f] = Value();
        rows_ = rows;
        blocks_.resize((rows + kRowsPerBlock - 1) / kRowsPerBlock);
    }

private:
    static constexpr std::size_t kRowsPerBlock = 1024;
    std::size_t fieldCount_ = 0;
    std::size_t rows_ = 0;
    std::vector<std::unique_ptr<Value[]>> blocks_;
};

}  // namespace doz::db
