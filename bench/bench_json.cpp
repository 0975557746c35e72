// Decoding a stored meeting body into its record, side by side with nlohmann::json::parse of the
// same text (the baseline). Read the ratio of the two times from one run.

#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "records/meeting.hpp"
#include "records/status_words.hpp"

namespace {

// The text includes quotes, non-ASCII letters, a newline, a tab and a 400-character run, so
// decoding and writing have escapes to handle.
tavro::Meeting sample_meeting() {
  tavro::Meeting m;
  m.id = "3f2b8c1e-9a4d-4e7b-8c21-5d6f7a8b9c0d";
  m.input.topic = "Rapat koordinasi anggaran triwulan \u00e9\u00e8 \"penting\"";
  m.input.division = "Keuangan";
  m.input.requester = "Ani Wijaya";
  m.input.contact = "ani@example.co.id";
  m.input.pic = "Budi Santoso";
  m.input.agenda = std::string(400, 'a') + "\nbaris kedua\tdengan tab";
  m.input.host_id = "8c1e3f2b-4e7b-9a4d-8c21-0d5d6f7a8b9c";
  m.input.start_at = 1767225600;
  m.input.end_at = 1767229200;
  m.input.participants = 45;
  m.input.start_method = tavro::StartMethod::alternative;
  m.input.waiting_room = true;
  m.input.alternative_host = "wakil@example.co.id";
  m.input.recording = "cloud";
  m.input.custom_passcode = "Ab12_*";
  m.zoom_id = "81234567890";
  m.join_url = "https://us02web.zoom.us/j/81234567890?pwd=abcdefghijklmnop";
  m.status = tavro::MeetingStatus::confirmed;
  m.execution = tavro::MeetingExecution::scheduled;
  m.source = tavro::MeetingSource::app;
  m.created_at = 1767000000;
  m.updated_at = 1767000100;
  m.revision = 3;
  m.event_at = 1767225600123;
  m.passcode = "123456";
  m.series_id = "series-1";
  return m;
}

const std::string& meeting_text() {
  // The static is built on the first call only, so encoding the text never enters the decode or
  // parse timings.
  static const std::string text = tavro::write_text(sample_meeting());
  return text;
}

void BM_decode_meeting(benchmark::State& state) {
  const std::string& text = meeting_text();
  for (auto _ : state) {
    // DoNotOptimize keeps the decoded record alive, so the decode cannot be dropped.
    auto m = tavro::decode_meeting(text);
    benchmark::DoNotOptimize(m);
  }
  // Both parsers report throughput over the same byte count, so their rates compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_nlohmann_parse(benchmark::State& state) {
  const std::string& text = meeting_text();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Writing reports time only, because no byte count is set for it.
void BM_write_meeting(benchmark::State& state) {
  const tavro::Meeting m = sample_meeting();
  for (auto _ : state) {
    auto text = tavro::write_text(m);
    benchmark::DoNotOptimize(text);
  }
}

}  // namespace

BENCHMARK(BM_decode_meeting);
BENCHMARK(BM_nlohmann_parse);
BENCHMARK(BM_write_meeting);
// BENCHMARK_MAIN supplies main, which runs all three benchmarks with the default reporter.
BENCHMARK_MAIN();
