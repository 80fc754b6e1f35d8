// The walked records of a reply for people (a table) and for programs (the
// "records" array of a JSON report), each with the registers the meter
// driver filled from it. `registers` holds one list per record, or is empty.
#pragma once

#include <ostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/records/record_registers.h"
#include "tools/records/record_walker.h"

namespace kv::records {

void PrintRecordTable(const std::vector<DataRecord>& records,
                      const std::vector<std::vector<RegisterSource>>& registers, std::ostream& out);

nlohmann::ordered_json RecordsJson(const std::vector<DataRecord>& records,
                                   const std::vector<std::vector<RegisterSource>>& registers);

}  // namespace kv::records
