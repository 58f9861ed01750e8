#include "worker/run.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <system_error>

#include "common/charset.h"
#include "common/page_lines.h"
#include "common/pause.h"
#include "common/text.h"
#include "worker/csv_row.h"
#include "worker/detail_page.h"
#include "worker/keyword.h"
#include "worker/search_list.h"
#include "worker/station_list.h"

namespace mirrowin {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kListPause{300};
constexpr milliseconds kDetailPause{500};
constexpr milliseconds kStationPause{500};

// The CSV file: code page 932 bytes as they stand, CR LF after every line, no byte-order
// mark. Each line goes out in one write and is flushed at once, so a stopped or killed run
// leaves only complete rows and a full disk is noticed at the row that did not fit.
class TCsvFile {
  public:
    ~TCsvFile() { Close(); }

    bool Open(const std::filesystem::path& path) {
        File = std::fopen(path.c_str(), "wb");
        return File != nullptr;
    }

    bool WriteLine(std::string_view line) {
        Line.assign(line);
        Line.append("\r\n");
        bool ok = std::fwrite(Line.data(), 1, Line.size(), File) == Line.size();
        return std::fflush(File) == 0 && ok;
    }

    bool Close() {
        if (File == nullptr) return true;
        bool ok = std::fclose(File) == 0;
        File = nullptr;
        return ok;
    }

  private:
    std::FILE* File = nullptr;
    std::string Line;
};

class TRun {
  public:
    TRun(const TRunRequest& request, TRunObserver& observer, TWorkerStatus& status,
         std::stop_token stop)
        : Request(request),
          Observer(observer),
          Status(status),
          UserStop(std::move(stop)),
          ForwardStop(UserStop, [this] { Stop.request_stop(); }),
          Downloader(DownloadSettingsFor(request)) {}

    void RunAreas();

    TRunOutcome Outcome;

  private:
    static TDownloadSettings DownloadSettingsFor(const TRunRequest& request) {
        TDownloadSettings settings = request.Download;
        settings.RetryWaitScale *= request.PauseScale;
        return settings;
    }

    bool Stopped() const { return Stop.get_token().stop_requested(); }
    void Pause(milliseconds base) {
        PauseFor(milliseconds(static_cast<long long>(static_cast<double>(base.count()) *
                                                     Request.PauseScale)),
                 Stop.get_token());
    }

    // Fetches url into the temporary file, pauses, and reads what arrived into Page.
    void FetchPage(const std::string& url, milliseconds pause);
    void ScanSearchList();
    void ParseDetailPage(const std::string& url);
    Text FindNearestStations(std::string_view latitude, std::string_view longitude);
    void Fail(TRunError error, std::string text);

    const TRunRequest& Request;
    TRunObserver& Observer;
    TWorkerStatus& Status;
    std::stop_token UserStop;
    std::stop_source Stop;  // the user's stop request, or a failure that ends the run
    std::stop_callback<std::function<void()>> ForwardStop;
    TDownloader Downloader;
    TCsvFile OutFile;
    TRunProgress Progress;
    TPageLines Page;
};

void TRun::Fail(TRunError error, std::string text) {
    if (Outcome.Error == TRunError::None) {
        Outcome.Error = error;
        Outcome.ErrorText = std::move(text);
    }
    Stop.request_stop();
}

void TRun::RunAreas() {
    if (!OutFile.Open(Request.OutputPath)) {
        Fail(TRunError::CsvOpen, "cannot create " + Request.OutputPath.string() + ": " +
                                     std::generic_category().message(errno));
        return;
    }
    if (!OutFile.WriteLine(CsvHeader())) {
        Fail(TRunError::CsvWrite, "cannot write " + Request.OutputPath.string());
    }
    Progress.TotalAreas = static_cast<int>(Request.Areas.size());
    Observer.InitProgress(Progress);
    for (const TAreaPick& area : Request.Areas) {
        if (Stopped()) break;
        ++Progress.AreaIndex;
        Progress.AreaName = area.Name;
        Progress.HitCount = 0;
        Progress.DoneCount = 0;
        Observer.StepProgress(Progress);
        ScanSearchList();
    }
    if (!OutFile.Close()) Fail(TRunError::CsvWrite, "cannot write " + Request.OutputPath.string());
}

void TRun::FetchPage(const std::string& url, milliseconds pause) {
    TFetchResult fetched = Downloader.DownloadToFile(url, Request.TempFileName, Stop.get_token());
    ++Outcome.Requests;
    if (fetched.GotAnswer) ++Outcome.RequestsAnswered;
    if (!fetched.Stored) ++Outcome.RequestsFailed;
    Page.Clear();
    Pause(pause);
    // A failed fetch leaves no file: the page reads as empty rather than as the previous
    // request's answer.
    if (fetched.Stored) Page.LoadFromFile(Request.TempFileName);
}

void TRun::ScanSearchList() {
    FetchPage(SearchListUrl(Request.BaseUrl, EncodeKeyword(Progress.AreaName)), kListPause);
    Progress.HitCount = ReadHitCount(Page, Stop.get_token());
    if (Progress.HitCount <= 0 || Stopped()) {
        Observer.ShowOfficeProgress(Progress);
        return;
    }
    std::vector<TOfficeLink> links = ListOfficeLinks(Page, Progress.HitCount, Progress.AreaName);
    for (const TOfficeLink& link : links) {
        if (link.Skipped) {
            ++Outcome.OfficesSkipped;
        } else {
            ParseDetailPage(link.Url);
        }
        ++Progress.DoneCount;
        Observer.ShowOfficeProgress(Progress);
        if (Stopped()) break;
    }
}

void TRun::ParseDetailPage(const std::string& url) {
    TOfficeRecord record = NewOfficeRecord(url);
    FetchPage(url, kDetailPause);
    if (Page.Count() > 0) WalkDetailPage(Page, record, Stop.get_token());
    if (!record[colLatitude].empty() && !record[colLongitude].empty() && !Stopped()) {
        record[colStations] = FindNearestStations(record[colLatitude], record[colLongitude]);
    }
    if (!OutFile.WriteLine(ComposeRow(record))) {
        Fail(TRunError::CsvWrite, "cannot write " + Request.OutputPath.string() + ": " +
                                      std::generic_category().message(errno));
        return;
    }
    ++Outcome.RowsWritten;
    Status.WorkerResult = kResultRows;
}

Text TRun::FindNearestStations(std::string_view latitude, std::string_view longitude) {
    FetchPage(StationListUrl(Request.BaseUrl, latitude, longitude), kStationPause);
    return ReadStationNames(Page);
}

}  // namespace

void ExecuteRun(const TRunRequest& request, TRunObserver& observer, TWorkerStatus& status,
                std::stop_token stop) {
    status.WorkerRunning = true;
    status.WorkerResult = kResultNoRows;
    TRunOutcome outcome;
    bool noAnswer = false;
    try {
        TRun run(request, observer, status, stop);
        try {
            run.RunAreas();
        } catch (const std::bad_alloc&) {
            run.Outcome.Error = TRunError::Internal;
            run.Outcome.ErrorText = "out of memory";
        } catch (const std::exception& e) {
            run.Outcome.Error = TRunError::Internal;
            run.Outcome.ErrorText = e.what();
        }
        outcome = run.Outcome;
        noAnswer = outcome.Requests > 0 && outcome.RequestsAnswered == 0;
    } catch (const std::exception& e) {
        // Setting up the run failed (no memory, no network library): a failed run all the same.
        outcome.Error = TRunError::Internal;
        outcome.ErrorText = e.what();
    }
    std::error_code ec;
    std::filesystem::remove(request.TempFileName, ec);
    outcome.Stopped = stop.stop_requested();
    if (noAnswer && status.WorkerResult == kResultNoRows) status.WorkerResult = kResultUnreachable;
    outcome.WorkerResult = status.WorkerResult;
    status.WorkerRunning = false;
    try {
        observer.FinishRun(outcome);
    } catch (...) {
        // The front end's own failure; nothing is left for the worker to do.
    }
}

}  // namespace mirrowin
