// A recordset's field by name, read and written in one call, for the ADO stand-in's tests: a read that
// fails is a test failure and answers EMPTY; a write answers what finding or putting the field answered.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "platform/ado/recordset.h"

namespace ado::testing {

inline Value FieldValue(const Recordset& rows, const char16_t* name) {
    std::shared_ptr<Field> field;
    Value value;
    EXPECT_EQ(rows.get_Field(name, &field), S_OK);
    if (field) {
        EXPECT_EQ(field->get_Value(&value), S_OK);
    }
    return value;
}

inline HRESULT SetField(const Recordset& rows, const char16_t* name, Value value) {
    std::shared_ptr<Field> field;
    const HRESULT hr = rows.get_Field(name, &field);
    return FAILED(hr) ? hr : field->put_Value(std::move(value));
}

}  // namespace ado::testing
