#include "apps/cli/worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace {

struct Worker {
    size_t index = 0;
    pid_t pid = -1;
    int output = -1;
    std::string bytes;
    RunFlags before;
};

bool write_all(int fd, const std::string& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t written = write(fd, bytes.data() + at, bytes.size() - at);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += static_cast<size_t>(written);
    }
    return true;
}

// The child's side: convert, report, and leave without running any exit
// handler: the log and the settings belong to the parent.
[[noreturn]] void work_in_child(const JobFunction& convert, size_t index, int output)
{
    JobReport report = run_job_here(convert, index, nullptr);
    _exit(write_all(output, encode_report(report)) ? 0 : 1);
}

std::optional<Worker> start_worker(size_t index, const JobFunction& convert)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    std::fflush(nullptr);
    Worker worker;
    worker.index = index;
    worker.before = current_run_flags();
    worker.pid = fork();
    if (worker.pid == 0) {
        close(ends[0]);
        work_in_child(convert, index, ends[1]);
    }
    close(ends[1]);
    if (worker.pid < 0) {
        close(ends[0]);
        return std::nullopt;
    }
    worker.output = ends[0];
    return worker;
}

// Reads what is there; true once the worker has closed its end.
bool drain(Worker& worker)
{
    char buffer[65536];
    for (;;) {
        ssize_t got = read(worker.output, buffer, sizeof buffer);
        if (got > 0) {
            worker.bytes.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return false;
        return true;
    }
}

class Pool {
public:
    Pool(int jobs, const PoolJobs& work, const WorkerPoolHooks& hooks)
        : max_workers_(static_cast<size_t>(jobs)), hooks_(hooks), work_(work), reports_(work.count),
          befores_(work.count), committed_(current_run_flags())
    {
    }

    std::vector<FileOutcome> run()
    {
        std::vector<FileOutcome> results(work_.count);
        // The first file runs here: it fills the run-wide DDS profile and
        // writes the run's first-file entries before any worker starts.
        size_t next_to_start = 0;
        if (work_.count > 0)
            run_here(next_to_start++);
        commit_ready(results);
        while (max_workers_ <= 1 && next_to_start < work_.count) {
            run_here(next_to_start++);
            commit_ready(results);
        }
        while (next_committed_ < work_.count) {
            while (workers_.size() < max_workers_ && next_to_start < work_.count)
                start(next_to_start++);
            wait_for_workers();
            commit_ready(results);
        }
        return results;
    }

private:
    // Like a worker, a file done here starts from the flags of the files
    // taken so far, and what it sets counts only once it is taken in turn.
    void run_here(size_t index)
    {
        set_run_flags(committed_);
        befores_[index] = committed_;
        reports_[index] = run_job_here(work_.convert, index, hooks_.emit);
        set_run_flags(committed_);
        hooks_.finished(index, reports_[index]->outcome);
    }

    void start(size_t index)
    {
        if (work_.quick && work_.quick(index)) {
            run_here(index);
            return;
        }
        std::optional<Worker> worker = start_worker(index, work_.convert);
        if (!worker) {
            // No process to spare: do it here.
            run_here(index);
            return;
        }
        fcntl(worker->output, F_SETFL, O_NONBLOCK);
        befores_[index] = worker->before;
        workers_.push_back(std::move(*worker));
    }

    void wait_for_workers()
    {
        if (workers_.empty())
            return;
        std::vector<pollfd> waiting;
        for (const Worker& worker : workers_)
            waiting.push_back(pollfd{worker.output, POLLIN, 0});
        if (poll(waiting.data(), waiting.size(), -1) < 0 && errno != EINTR)
            return;
        for (size_t i = workers_.size(); i-- > 0;) {
            if (waiting[i].revents == 0 || !drain(workers_[i]))
                continue;
            finish(workers_[i]);
            workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    void finish(Worker& worker)
    {
        close(worker.output);
        int status = 0;
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::optional<JobReport> report = decode_report(worker.bytes);
        const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!report || !clean)
            report = lost_worker_report(worker.index);
        reports_[worker.index] = std::move(report);
        hooks_.finished(worker.index, reports_[worker.index]->outcome);
    }

    // A worker that died while saving (the decoding itself runs apart):
    // the file failed, with the entries its caller gives such a file.
    JobReport lost_worker_report(size_t index)
    {
        JobReport report;
        report.flags = current_run_flags();
        app_log.set_entry_sink([&report](const LogEntry& entry) { report.entries.push_back(entry); });
        report.outcome.step = FileStep::kStopped;
        if (work_.lost)
            report.outcome = work_.lost(index);
        app_log.set_entry_sink(hooks_.emit);
        return report;
    }

    void commit_ready(std::vector<FileOutcome>& results)
    {
        while (next_committed_ < work_.count && reports_[next_committed_]) {
            const size_t index = next_committed_;
            set_run_flags(committed_);
            if (diverges(befores_[index], reports_[index]->flags, committed_))
                reports_[index] = run_job_here(work_.convert, index, hooks_.emit);
            set_run_flags(committed_);
            apply_run_flags(reports_[index]->flags);
            committed_ = current_run_flags();
            for (const LogEntry& entry : reports_[index]->entries)
                hooks_.emit(entry);
            results[index] = reports_[index]->outcome;
            reports_[index].reset();
            ++next_committed_;
        }
    }

    size_t max_workers_;
    const WorkerPoolHooks& hooks_;
    const PoolJobs& work_;
    std::vector<std::optional<JobReport>> reports_;
    std::vector<RunFlags> befores_;
    std::vector<Worker> workers_;
    RunFlags committed_; // the run's flags after the files taken so far
    size_t next_committed_ = 0;
};

} // namespace

JobReport run_job_here(const JobFunction& convert, size_t index, LogXML::EntrySink restore)
{
    JobReport report;
    app_log.set_entry_sink([&report](const LogEntry& entry) { report.entries.push_back(entry); });
    report.outcome = convert(index);
    app_log.set_entry_sink(std::move(restore));
    report.flags = current_run_flags();
    return report;
}

std::vector<FileOutcome> run_in_workers(int jobs, const PoolJobs& work, const WorkerPoolHooks& hooks)
{
    Pool pool(jobs, work, hooks);
    std::vector<FileOutcome> outcomes = pool.run();
    app_log.set_entry_sink(hooks.emit);
    return outcomes;
}
