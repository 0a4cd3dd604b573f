// A small table of invoices (company, date, amount, note, kind code) on each backend, and the
// list of kind names a lookup column shows.
#pragma once

#include "platform/data/DataSet.h"
#include "support/TestDb.h"

#include <memory>

namespace reinf::test {

class GridFixture : public ::testing::TestWithParam<data::Backend> {
protected:
    void SetUp() override;
    data::Database &db() { return t->db(); }
    // SELECT ID, EMPRESA, DATA, VALOR, NOTA, TIPO FROM NOTA ORDER BY ID; `rows` invoices.
    std::unique_ptr<data::DataSet> notas(int rows = 5);
    // SELECT CODIGO, NOME FROM TIPO_NOTA: 1 "Serviço", 2 "Produto".
    std::unique_ptr<data::DataSet> tipos();

    std::unique_ptr<TestDb> t;
};

} // namespace reinf::test
