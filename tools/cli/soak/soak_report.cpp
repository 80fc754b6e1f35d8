/*
 * Turns the figures of a finished soak run into a verdict and renders them as JSON or as text. The
 * process measurements are optional, and the predicates here decide what a missing one means:
 * unknown descriptors at the start or end fail the run, while unknown memory growth does not. Both
 * renderings call these same predicates and leave the report unchanged, so the JSON and the table
 * agree on the outcome. Fault counts are looked up by the numeric value of the fault kind, first
 * those on acknowledgements, then those on data.
 */
#include "tools/cli/soak/soak_report.h"

#include <iomanip>

#include "tools/simulator/fault_plan.h"

namespace kv::cli {

namespace {

// In KiB like residentKib: growth of 1023 is still accepted, 1024 counts as growing.
constexpr std::int64_t kGrowingKib = 1024;
// Fewer transactions after warm-up than this tell too little about a leak.
constexpr std::uint64_t kTransactionsToJudgeMemory = 1000;

// The member pointer picks the figure, so one helper serves memory and descriptors. A point that
// was not measured becomes JSON null, which a reader can tell from a measured 0.
nlohmann::ordered_json ResourceJson(const std::optional<ProcessResources>& resources,
                                    std::int64_t ProcessResources::*field) {
  if (!resources) return nullptr;
  return (*resources).*field;
}

// Counterpart of ResourceJson for the table, where an unmeasured point shows as a question mark.
std::string ResourceText(const std::optional<ProcessResources>& resources,
                         std::int64_t ProcessResources::*field) {
  return resources ? std::to_string((*resources).*field) : std::string("?");
}

std::uint64_t FaultsInjected(const SoakReport& report) { return report.meter.faultsInjected; }

}  // namespace

// Start and end must both be measured, otherwise the answer is false. The outer pair is compared
// only when both of its measurements exist. With 9 descriptors at start and end but 5 before
// opening and 6 after closing, the inner pair agrees and the outer one still makes this false.
bool SoakReport::descriptorsKept() const {
  return start && end && start->openDescriptors == end->openDescriptors &&
         (!beforeOpen || !afterClose || beforeOpen->openDescriptors == afterClose->openDescriptors);
}

// Negative when the process shrank after warm-up. Empty when either point is missing, for example
// because the time limit ended the run before warm-up was reached.
std::optional<std::int64_t> SoakReport::residentGrowthAfterWarmUpKib() const {
  if (!afterWarmUp || !end) return std::nullopt;
  return end->residentKib - afterWarmUp->residentKib;
}

// Both conditions must hold. After a warm-up of 100 transactions at least 1100 are needed in
// total; a run that ended at 500 with a warm-up of 50 falls short of 1050 and is not judged,
// however much it grew. Unknown growth counts as not growing.
bool SoakReport::residentMemoryGrowing() const {
  const auto growth = residentGrowthAfterWarmUpKib();
  return growth && *growth >= kGrowingKib &&
         transactions() >= warmUpTransactions + kTransactionsToJudgeMemory;
}

// Failed reads and an early stop by the time limit do not enter the verdict; they are only
// reported.
bool SoakReport::passed() const {
  return wrongValues == 0 && descriptorsKept() && !residentMemoryGrowing();
}

// The ordered JSON type keeps the keys in the order they are inserted here, so moving a statement
// moves its key in the output.
nlohmann::ordered_json SoakReportJson(const SoakReport& report) {
  nlohmann::ordered_json out;
  out["transactions"] = report.transactions();
  out["transactionsAsked"] = report.transactionsAsked;
  out["completed"] = report.completed;
  out["seconds"] = report.seconds;
  out["polls"] = report.polls;
  out["registerReads"] = report.registerReads;
  out["delivered"] = report.delivered;
  out["failedReads"] = report.failedReads;
  nlohmann::ordered_json messages = nlohmann::ordered_json::array();
  for (const auto& [message, count] : report.failureMessages) {
    // The braces make an object with two keys, because each inner pair starts with a string. The
    // message is a value here, not a key.
    messages.push_back({{"message", message}, {"count", count}});
  }
  out["failureMessages"] = std::move(messages);

  out["faultsInjected"] = FaultsInjected(report);
  nlohmann::ordered_json faults = nlohmann::ordered_json::object();
  // Kinds that were never injected are listed too, with zero counts, so the set of keys does not
  // depend on the run.
  for (sim::FaultKind kind : sim::kAllFaultKinds) {
    const auto& counts = report.faults[static_cast<std::size_t>(kind)];
    faults[std::string(sim::FaultName(kind))] = {{"acknowledgement", counts[0]},
                                                 {"data", counts[1]}};
  }
  out["faults"] = std::move(faults);

  out["wrongValues"] = report.wrongValues;
  out["wrongValuesByRecentFaults"] = report.wrongValuesByRecentFaults;
  // The samples can be fewer than wrongValues, since the run stops collecting them at a limit but
  // goes on counting.
  nlohmann::ordered_json samples = nlohmann::ordered_json::array();
  for (const WrongValue& wrong : report.wrongValueSamples) {
    samples.push_back({{"poll", wrong.poll},
                       {"register", wrong.registerName},
                       {"delivered", wrong.delivered},
                       {"newestReadout", wrong.newestReadout},
                       {"newestExpected", wrong.newestExpected},
                       {"recentFaults", wrong.recentFaults}});
  }
  out["wrongValueSamples"] = std::move(samples);
  out["valuesFromEarlierReadouts"] = report.valuesFromEarlierReadouts;

  out["meter"] = {{"framesReceived", report.meter.framesReceived},
                  {"requestsAnswered", report.meter.requestsAnswered},
                  {"readouts", report.meter.readouts}};

  // Pointers to members, not values: each is applied to several measurements below.
  const auto rss = &ProcessResources::residentKib;
  const auto fds = &ProcessResources::openDescriptors;
  const auto growth = report.residentGrowthAfterWarmUpKib();
  out["residentKib"] = {{"start", ResourceJson(report.start, rss)},
                        {"afterWarmUp", ResourceJson(report.afterWarmUp, rss)},
                        {"end", ResourceJson(report.end, rss)},
                        {"growthAfterWarmUp", growth ? nlohmann::ordered_json(*growth) : nullptr},
                        {"warmUpTransactions", report.warmUpTransactions},
                        {"growing", report.residentMemoryGrowing()}};
  out["openDescriptors"] = {{"start", ResourceJson(report.start, fds)},
                            {"end", ResourceJson(report.end, fds)},
                            {"beforeOpen", ResourceJson(report.beforeOpen, fds)},
                            {"afterClose", ResourceJson(report.afterClose, fds)},
                            {"kept", report.descriptorsKept()}};
  out["passed"] = report.passed();
  return out;
}

void PrintSoakReport(const SoakReport& report, std::ostream& out) {
  out << "Soak run: " << report.transactions() << " transactions of " << report.transactionsAsked
      << (report.completed ? "" : " (stopped by the time limit)") << " in " << std::fixed
      << std::setprecision(1) << report.seconds << " s\n";
  out << "  polls " << report.polls << ", register reads " << report.registerReads
      << ", delivered " << report.delivered << ", failed " << report.failedReads << "\n";
  for (const auto& [message, count] : report.failureMessages) {
    out << "    " << std::setw(8) << count << "  " << message << "\n";
  }
  out << "  faults injected " << FaultsInjected(report) << " (on acknowledgements / on data)\n";
  for (sim::FaultKind kind : sim::kAllFaultKinds) {
    const auto& counts = report.faults[static_cast<std::size_t>(kind)];
    // The name is padded on its right to 14 columns, then right alignment is restored for the
    // count. setw holds for the next item only, so the second count follows the slash unpadded.
    out << "    " << std::left << std::setw(14) << sim::FaultName(kind) << std::right
        << std::setw(6) << counts[0] << " / " << counts[1] << "\n";
  }
  out << "  wrong values " << report.wrongValues << "\n";
  for (const auto& [faults, count] : report.wrongValuesByRecentFaults) {
    out << "    " << std::setw(8) << count << "  after " << faults << "\n";
  }
  for (const WrongValue& wrong : report.wrongValueSamples) {
    out << "    poll " << wrong.poll << " " << wrong.registerName << ": " << wrong.delivered
        << " (readout " << wrong.newestReadout << " carries " << wrong.newestExpected << ")\n";
  }
  out << "  values from readouts sent before their poll " << report.valuesFromEarlierReadouts
      << "\n";
  const auto rss = &ProcessResources::residentKib;
  const auto fds = &ProcessResources::openDescriptors;
  const auto growth = report.residentGrowthAfterWarmUpKib();
  out << "  resident memory (KiB): start " << ResourceText(report.start, rss)
      << ", after warm-up (" << report.warmUpTransactions << " transactions) "
      << ResourceText(report.afterWarmUp, rss) << ", end " << ResourceText(report.end, rss)
      << ", growth after warm-up " << (growth ? std::to_string(*growth) : "?")
      << (report.residentMemoryGrowing() ? " - growing" : "") << "\n";
  out << "  open file descriptors: start " << ResourceText(report.start, fds) << ", end "
      << ResourceText(report.end, fds) << "; before opening " << ResourceText(report.beforeOpen, fds)
      << ", after closing " << ResourceText(report.afterClose, fds) << "\n";
  out << "  " << (report.passed() ? "passed" : "FAILED") << "\n";
}

}  // namespace kv::cli
