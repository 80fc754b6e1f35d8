// The registers the meter driver filled from a reply, placed beside the
// walked records they came from, with what is wrong where one of the
// driver's patterns took a record for something it is not: a fabrication
// number taken as power, an energy record read once more as volume because
// the search cursor lagged behind, a value read from the wrong bytes.
#pragma once

#include <string>
#include <vector>

#include "mbus/response_decoder.h"
#include "tools/records/record_walker.h"

namespace kv::records {

struct RegisterSource {
  std::string name;     // "PARA10", "Time3"
  std::string problem;  // empty: the record is what the register stands for
};

// One list per record, records[i] beside result[i], in the order of the
// driver's rows. A match outside every record is left out.
std::vector<std::vector<RegisterSource>> PlaceRegisters(const std::vector<DataRecord>& records,
                                                        const PatternMatches& matches);

}  // namespace kv::records
