// The load-testing service beside the optimisation service, under
// "/perftest/v2/": test cases as JSON:API documents with links and meta
// warnings, multipart uploads decoded and gunzipped for the tests to
// inspect, and failure payloads (E0 and E23 details) on demand.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/result.h"
#include "platform/value/value.h"

namespace tests::fakes::service {

using platform::value::Value;

// One part of a multipart upload, its content gunzipped when the part said
// "Content-Encoding: gzip".
struct UploadPart {
  std::string name;
  std::optional<std::string> file_name;  // only for file parts
  std::string content_type;
  std::string content_encoding;
  std::string content;
};

struct Upload {
  std::string method;
  std::string target;
  std::vector<UploadPart> parts;

  // The first part of that name, or null.
  const UploadPart* Part(std::string_view name) const;
};

// Splits a multipart/form-data body by the boundary of content_type.
platform::core::Result<std::vector<UploadPart>> DecodeMultipart(std::string_view content_type, std::string_view body);
// The bytes of a gzip stream, uncompressed.
platform::core::Result<std::string> Gunzip(std::string_view data);

// A scripted answer for the next matching request.
struct PerftestAnswer {
  std::string method;  // "" for any
  int status = 422;
  std::string content_type = "application/vnd.api+json";
  std::string body;
};

struct PerftestState {
  // Stored test cases in creation order: {id, name, description,
  // created_at, last_test_run_started_at, definition}.
  std::vector<Value> test_cases;
  int next_test_case_id = 42;
  // Uploads in arrival order.
  std::vector<Upload> uploads;
  // Answers the next matching requests instead of the service, once
  // each, in order (the request is still recorded, an upload decoded).
  std::vector<PerftestAnswer> answers;
  // Warnings put into the "meta" of the next stored test case's answer.
  std::vector<Value> warnings;
  // Replaces the message of the next stored test case's answer.
  std::optional<std::string> message;

  // Test runs, in launch order: {id, path, title, notes, test_case,
  // labels, config, polls} with the plan they were launched under.
  struct RunPlan {
    int in_progress_polls = 1;         // answers "running" this many times first
    std::string final_state = "done";  // then this
    Value basic_statistics = Value::MakeMap();
    Value test_configuration;  // attributes of the included configuration, null for none
  };
  RunPlan run_plan;
  std::vector<Value> test_runs;
  int next_test_run_id = 900;
  // Answered to every NFR check, in order; the checks received.
  std::vector<Value> nfr_results;
  std::vector<Upload> nfr_checks;
  std::vector<std::string> nfr_forms;  // bodies of checks without a file
  // Log parts {id, kind, part, comment, content} and parts served as a
  // generated stream of size bytes (without Content-Length unless
  // announce is set).
  std::vector<Value> log_parts;
  struct GeneratedLog {
    std::string id;
    int64_t size = 0;
    bool announce = true;
    int64_t announced = -1;  // an announced length other than size
  };
  std::vector<GeneratedLog> generated_logs;
  // Share-URL requests' bodies; the expiry answered ("" for none).
  std::vector<std::string> share_forms;
  std::string share_expires_at = "2025-02-06T10:00:00Z";
  // Data sources: {id, name, type, versions: [{id, hash, file_size,
  // item_count, field_names}]}; a version with "omitted": true is named
  // in the relationship but left out of the included resources.
  std::vector<Value> file_fixtures;
  int next_file_fixture_id = 7000;

  Value* FindTestCase(std::string_view ref);
  // Seeds a test case; returns its id.
  std::string AddTestCase(std::string name, std::string description = "", std::string definition = "");
};

// An error payload with the message and the details given.
Value ErrorPayload(std::string_view message, std::vector<Value> details);
// An E23 detail: a JavaScript error with its stack frames, each
// {context, file, line, column, internal}.
Value EvaluationErrorDetail(std::string_view name, std::string_view message, std::vector<Value> frames);

}  // namespace tests::fakes::service
