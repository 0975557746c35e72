#include "app/serve.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "accounts/users.hpp"
#include "app/api_router.hpp"
#include "app/banner.hpp"
#include "app/commands.hpp"
#include "app/console.hpp"
#include "app/fatal_screen.hpp"
#include "app/lock_watch.hpp"
#include "app/logging.hpp"
#include "app/program_checksum.hpp"
#include "app/seed.hpp"
#include "app/statement_cutoff.hpp"
#include "app/update.hpp"
#include "attendance/attendance_fetch.hpp"
#include "backup/auto_backup.hpp"
#include "calsync/calendar_sync.hpp"
#include "core/env.hpp"
#include "core/log.hpp"
#include "http/embedded_assets.hpp"
#include "http/server.hpp"
#include "notify/outbox_job.hpp"
#include "platform/file_limit.hpp"
#include "platform/platform_text.hpp"
#include "platform/stop_requests.hpp"
#include "push/push_notices.hpp"
#include "store/instance_lock.hpp"
#include "webhooks/inbox_processing.hpp"
#include "worker/change_table_trim.hpp"
#include "worker/operation_queue.hpp"
#include "worker/sync_pass.hpp"
#include "worker/worker_loop.hpp"

namespace tavro {

std::string bind_error_message(BindRefusal kind, std::string_view bind_addr_text) {
  if (kind == BindRefusal::permission) {
    return "Tidak diizinkan memakai alamat " + std::string(bind_addr_text) +
           ". Port di bawah 1024 butuh hak administrator;\ngunakan port lain, misalnya --bind "
           "0.0.0.0:8080.\n";
  }
  auto colon = bind_addr_text.rfind(':');
  std::string_view port =
      colon == std::string_view::npos ? bind_addr_text : bind_addr_text.substr(colon + 1);
  return "Port " + std::string(port) +
         " sudah dipakai aplikasi lain.\nMungkin Tavro Meeting sudah berjalan di jendela "
         "lain.\n\nTutup aplikasi tersebut, atau jalankan dengan port lain:\n\n    tavro-meeting "
         "--bind 0.0.0.0:9000";
}

std::optional<std::string> local_url(std::string_view scheme, const std::optional<std::string>& ip,
                                     const SocketAddress& address) {
  if (!ip) return std::nullopt;
  return std::string(scheme) + "://" + *ip + ":" + std::to_string(address.port);
}

namespace {

// The stop's steps (see StatementCutoff): the work in flight has three seconds by itself, then
// what it still runs on the database is cancelled; a database that answers nothing is given up
// on two seconds later, and whatever still holds the stop up after nine is left unanswered: the
// program ends within ten seconds of the stop request, whatever the database host does.
constexpr StopTimes kStopTimes{std::chrono::milliseconds(3000), std::chrono::milliseconds(5000),
                               std::chrono::milliseconds(9000), std::chrono::milliseconds(250)};

void write_stdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

Result<void> run_serve_command(const AppStatePtr& state, const CliArgs& cli,
                               const std::filesystem::path& data_dir) {
  raise_open_file_limit();
  std::string origin = env_set("FRONTEND_ORIGIN").value_or(std::string(kDefaultFrontendOrigin));
  auto cors = CorsPolicy::make(std::move(origin));
  if (!cors) return cors.error();

  if (auto seeded = seed_database(*state, state->file_connections); !seeded) {
    return with_cause_of(internal_error("Initialize: " + seeded.error().message), seeded.error());
  }
  // This program holds the database alone: whatever is still `processing` was cut off when the
  // last one ended, and waiting for the stuck rule would leave its bookings pending for long.
  auto settled = settle_interrupted_operations(*state);
  if (!settled) {
    return with_cause_of(internal_error("Initialize: " + settled.error().message), settled.error());
  }
  if (*settled > 0) {
    log_event(LogLevel::info, "tavro_meeting", "operations cut off by the last stop settled",
              {{"count", std::to_string(*settled)}});
  }
  Router router = build_api_router(*state);
  const AssetTable& assets = web_ui_assets();
  auto shell = find_embedded_asset(assets, "index.html");
  if (shell && shell->body.size() > 200) {
    router.set_fallback(
        [&assets](const Request& request) { return handle_fallback(assets, request); });
  }
  HttpStack stack(router, std::move(*cors));

  std::string bind_text = env_or_default("BIND_ADDR", "0.0.0.0:8080");
  auto address = parse_socket_address(bind_text);
  if (!address) return internal_error("BIND_ADDR tidak valid: " + bind_text);

  // The program's stop requests are taken here rather than by the server, so that the stop also
  // reaches the worker and, should they outlast its grace, the statements still running.
  ServerOptions server_options;
  server_options.stop_on_signals = false;
  HttpServer server(server_options);
  auto cert = env_set("TLS_CERT_FILE");
  auto key = env_set("TLS_KEY_FILE");
  if (cert && key) {
    if (auto failure = server.use_tls(*cert, *key)) return internal_error(*failure);
  }
  std::string scheme = server.tls() ? "https" : "http";
  std::string display = display_address(address->ip, address->port);
  std::string browser_url = scheme + "://" + display;
  bool colors = console_colors_enabled();

  if (auto failure = server.listen(*address)) {
    if (failure->kind == BindFailure::Kind::permission) {
      show_fatal_screen(bind_error_message(BindRefusal::permission, bind_text));
    }
    if (failure->kind == BindFailure::Kind::in_use) {
      show_fatal_screen(bind_error_message(BindRefusal::in_use, bind_text));
    }
    return internal_error(failure->text);
  }

  bool opens_browser = should_open_browser(cli.no_browser);
  set_window_title("Tavro Meeting — " + display);
  BannerInfo info;
  info.browser_url = browser_url;
  info.lan_url = local_url(scheme, probe_lan_address(address->ip), *address);
  info.version = std::string(kVersionText);
  info.platform = std::string(kPlatformText);
  info.data_dir = data_dir;
  info.data_dir_default = !env_present("TAVRO_DATA_DIR");
  info.practice = state->practice();
  info.opens_browser = opens_browser;
  // The first-run hint needs no user stored; a failed read shows none.
  auto any_user = any_user_stored(*state->pool);
  info.first_run = any_user && !*any_user;
  write_stdout(print_startup_banner(info, colors));
  if (opens_browser) open_browser(browser_url);

  WorkerJobs jobs;
  jobs.push_notices = send_push_notices;
  jobs.outbox = process_outbox;
  jobs.calendars = sync_calendars;
  jobs.update_check = [](const AppState& s) -> Result<void> {
    if (auto checked = check_for_update(s); !checked) return checked.error();
    return ok();
  };
  jobs.backup = write_auto_backup;
  jobs.periodic_sync = queue_periodic_sync;
  jobs.operation_queue = process_operation_queue;
  jobs.attendance = fetch_attendance;
  jobs.webhook_inbox = process_webhook_inbox;
  jobs.item_changes = [trim = std::make_shared<ChangeTableTrim>()](const AppState& s) {
    return (*trim)(s);
  };
  Worker worker(*state, std::move(jobs));
  worker.start();
  // Serving beside another program that took the database over would run two workers on one
  // schedule: this one stops instead.
  std::atomic<bool> lock_lost = false;
  LockWatch lock_watch(state->instance_lock, [&] {
    log_event(LogLevel::error, "tavro_meeting", "database lock held by another program; stopping");
    lock_lost = true;
    server.stop();
  });
  Pool& pool = *state->pool;
  StopSteps steps;
  steps.cancel_running = [&pool] { return pool.cancel_running(); };
  steps.give_up_waits = [&pool, &lock_watch] {
    pool.give_up_waits();
    lock_watch.give_up_waits();
  };
  steps.overdue = [&server, &worker] {
    // What is still under way was not acknowledged: its caller gets no answer. What it wrote
    // and did not commit is not kept; a commit under way may have been.
    log_event(LogLevel::warn, "tavro_meeting", "stop overdue: the program ends without waiting",
              {{"requests_unanswered", std::to_string(server.requests_in_flight())},
               {"worker_job_running", worker.in_pass() ? "yes" : "no"}});
    write_stdout(kStoppedText);
    std::_Exit(0);
  };
  StatementCutoff cutoff(std::move(steps), kStopTimes);
  StopRequests stop_requests([&] {
    worker.request_stop();
    cutoff.begin();
    server.stop();
  });
  lock_watch.start();
  auto failure = server.serve(stack);
  lock_watch.stop();
  // The worker finishes the job it is running before the program goes on to exit.
  cutoff.begin();
  worker.stop();
  cutoff.finish();
  if (lock_lost) return internal_error(std::string(kDatabaseTakenOverText));
  if (failure) return internal_error(*failure);
  write_stdout(kStoppedText);
  return ok();
}

}  // namespace tavro
