// Micro benchmarks of what a run does with a page once it has been downloaded: the detail page
// of one office (read back from the download file, walked into its record, composed into its
// CSV row) and the search result page of a large prefecture (its count and its office links).
//
// The pages are built once, before the timing: the repository's ~60 KB realistic detail page
// with its placeholders filled in, and a generated result page of 1,500 offices with the line
// structure of the site's list. Both are converted to EUC-JP, as the site sends them.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/charset.h"
#include "common/files.h"
#include "common/page_lines.h"
#include "common/text.h"
#include "worker/csv_row.h"
#include "worker/detail_page.h"
#include "worker/search_list.h"
#include "worker/station_list.h"

namespace mirrowin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBase = "https://127.0.0.1:8443";
constexpr int kListOffices = 1500;

std::string ReadFile(const fs::path& path) {
    std::optional<std::string> content = ReadWholeFile(path);
    if (!content) throw std::runtime_error("cannot read " + path.string());
    return std::move(*content);
}

std::string ReplaceEvery(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t p = 0; (p = text.find(from, p)) != std::string::npos; p += to.size()) {
        text.replace(p, from.size(), to);
    }
    return text;
}

// UTF-8 to the site's EUC-JP (Microsoft's variant), by way of the engine's own converters.
std::string Euc(std::string_view utf8) { return NativeToEuc(Utf8ToNative(utf8)); }

// The download file of the run: the page is written there once and read back per iteration,
// as the run reads every page back from its temporary file.
class TPageFile {
  public:
    explicit TPageFile(const std::string& content) {
        Path = fs::temp_directory_path() / ("mirrowin-bench-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(++Counter) + ".dat");
        std::ofstream out(Path, std::ios::binary);
        out << content;
        if (!out) throw std::runtime_error("cannot write " + Path.string());
    }
    ~TPageFile() {
        std::error_code ec;
        fs::remove(Path, ec);
    }
    TPageFile(const TPageFile&) = delete;
    TPageFile& operator=(const TPageFile&) = delete;

    fs::path Path;

  private:
    static inline int Counter = 0;
};

// The synthetic detail page as the site serves office 1234.
struct TDetailFixture {
    std::string Url = std::string(kBase) + "/p/search/dtl/syn1234/";
    std::string Euc;

    TDetailFixture() {
        std::string page =
            ReadFile(fs::path(MIRROWIN_BENCH_PAGES_DIR) / "site" / "dtl" / "_synthetic.html");
        page = ReplaceEvery(std::move(page), "{{ID}}", "syn1234");
        page = ReplaceEvery(std::move(page), "{{K}}", "1234");
        page = ReplaceEvery(std::move(page), "{{N}}", "2000");
        page = ReplaceEvery(std::move(page), "{{BASE}}", kBase);
        Euc = mirrowin::Euc(page);
    }
};

const TDetailFixture& Detail() {
    static const TDetailFixture fixture;
    return fixture;
}

// A search result page of count offices for the prefecture, laid out line by line as the
// site's list: each office's link on a line of its own, its cells below it as a "<td" line
// followed by the cell's text, and the paging table whose fourth line holds the count. In a
// search for 京都府 every tenth office lies in 東京都府中市, as the site's search returns them.
std::string SearchListPage(std::string_view prefecture, int count) {
    std::vector<std::string> lines{
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"ja\" xml:lang=\"ja\">",
        "<head>",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\" />",
        "<title>" + std::string(prefecture) + " - 郵便局・ATMをさがす - 日本郵便</title>",
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"/p/search/css/base.css\" media=\"all\" "
        "/>",
        "</head>",
        "<body>",
        "<div id=\"wrapper\">",
        "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\">",
        "\t<tr>",
        "\t\t<td align=\"center\">",
        "\t\t\t<table id=\"searchShopListTitle\">",
        "\t\t\t\t<tr>",
        "\t\t\t\t\t<td id=\"searchShopListTitleNm\">",
        "\t\t\t\t\t\t住所から探す:&nbsp;" + std::string(prefecture),
        "\t\t\t\t\t</td>",
        "\t\t\t\t</tr>",
        "\t\t\t</table>",
        "<table class=\"tab03_box\">",
        "\t<tr><td>",
        "\t\t\t<table id=\"searchShopListData\">",
    };
    const bool kyoto = prefecture == "京都府";
    for (int k = 1; k <= count; ++k) {
        const std::string n = std::to_string(k);
        const std::string address =
            kyoto && k % 10 == 0 ? "東京都府中市合成町" + n + "丁目１－１"
                                 : std::string(prefecture) + "合成市合成町" + n + "丁目１－１";
        std::vector<std::string> office{
            "\t\t\t\t<tr>",
            "\t\t\t\t\t<td class=\"searchShopListDataNm\">",
            "\t\t\t\t\t\t<a href=\"" + std::string(kBase) + "/p/search/dtl/" + n +
                "/?&amp;his=sw&amp;type=ShopW&amp;cond1=2\">",
            "\t\t\t\t\t\t\t<p><img src=\"/p/search/images/icon_post.gif\">&nbsp;合成" + n +
                "郵便局</p>",
            "\t\t\t\t\t\t\t<p><img "
            "src=\"/p/search/images/icon_bank.gif\">&nbsp;ゆうちょ銀行　合成" +
                n + "支店</p>",
            "\t\t\t\t\t\t</a>",
            "\t\t\t\t\t\t<p class=\"listNote\">",
            "\t\t\t\t\t\t</p>",
            "\t\t\t\t\t</td>",
            "\t\t\t\t\t<td class=\"searchShopListDataDt\">",
            "\t\t\t\t\t\t<table class=\"searchShopListDtTable\">",
            "\t\t\t\t\t\t\t<tr>",
            "\t\t\t\t\t\t\t\t<td>",
            "\t\t\t\t\t\t\t\t\t" + address,
            "\t\t\t\t\t\t\t\t</td>",
            "\t\t\t\t\t\t\t</tr>",
            "\t\t\t\t\t\t</table>",
            "\t\t\t\t\t</td>",
            "\t\t\t\t\t<td class=\"searchShopListDataDt\">",
            "\t\t\t\t\t\t<table class=\"searchShopListDtTable\">",
            "\t\t\t\t\t\t\t<tr>",
            "\t\t\t\t\t\t\t\t<td>",
            "\t\t\t\t\t\t\t\t\t<img src=\"/p/search/images/icon_yuubin.gif\">",
            "\t\t\t\t\t\t\t\t\t<img src=\"/p/search/images/icon_yuucho.gif\">",
            "\t\t\t\t\t\t\t\t\t<img src=\"/p/search/images/icon_atm.gif\">",
            "\t\t\t\t\t\t\t\t</td>",
            "\t\t\t\t\t\t\t</tr>",
            "\t\t\t\t\t\t</table>",
            "\t\t\t\t\t</td>",
            "\t\t\t\t</tr>",
        };
        lines.insert(lines.end(), office.begin(), office.end());
    }
    std::vector<std::string> tail{
        "\t\t\t</table>",
        "\t\t\t<table id=\"searchShopListPage\">",
        "\t\t\t\t<tr>",
        "\t\t\t\t\t<td>",
        "\t\t\t\t\t\t1-" + std::to_string(count) + "件/" + std::to_string(count) + "件中",
        "\t\t\t\t\t</td>",
        "\t\t\t\t</tr>",
        "\t\t\t</table>",
        "\t\t</td>",
        "\t</tr>",
        "</table>",
        "</td></tr></table>",
        "</div>",
        "</body>",
        "</html>",
    };
    lines.insert(lines.end(), tail.begin(), tail.end());
    std::string page;
    for (const std::string& line : lines) page += Euc(line) + "\r\n";
    return page;
}

// Sanity check of the set-up, so that a benchmark never times a reader that found nothing.
bool DetailRecordLooksRight(const TOfficeRecord& record) {
    return NativeToUtf8(record[colName]) == "合成1234郵便局" && record[colLatitude] == "35.68" &&
           record[colLongitude] == "139.76" && !record[colPostHours].empty() &&
           !record[colServices].empty() && record[colFax] == "03-0001-1234";
}

// Everything the run does with a detail page after its download: the file read back into
// lines (into the page object the run keeps from page to page), the walk, the row.
void BM_DetailPage(benchmark::State& state) {
    const TDetailFixture& fixture = Detail();
    TPageFile file(fixture.Euc);
    TPageLines page;
    for (auto _ : state) {
        page.LoadFromFile(file.Path);
        TOfficeRecord record = NewOfficeRecord(fixture.Url);
        WalkDetailPage(page, record);
        Text row = ComposeRow(record);
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    TOfficeRecord record = NewOfficeRecord(fixture.Url);
    WalkDetailPage(page, record);
    if (!DetailRecordLooksRight(record)) state.SkipWithError("the walk missed the page's values");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(fixture.Euc.size()));
}
BENCHMARK(BM_DetailPage)->Unit(benchmark::kMicrosecond);

// The parts of BM_DetailPage on their own.
void BM_DetailPageLoad(benchmark::State& state) {
    TPageFile file(Detail().Euc);
    TPageLines page;
    for (auto _ : state) {
        page.LoadFromFile(file.Path);
        benchmark::DoNotOptimize(page.Count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(Detail().Euc.size()));
}
BENCHMARK(BM_DetailPageLoad)->Unit(benchmark::kMicrosecond);

void BM_DetailPageWalk(benchmark::State& state) {
    const TDetailFixture& fixture = Detail();
    TPageLines page(fixture.Euc);
    for (auto _ : state) {
        TOfficeRecord record = NewOfficeRecord(fixture.Url);
        WalkDetailPage(page, record);
        benchmark::DoNotOptimize(record.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DetailPageWalk)->Unit(benchmark::kMicrosecond);

void BM_DetailPageRow(benchmark::State& state) {
    const TDetailFixture& fixture = Detail();
    TOfficeRecord record = NewOfficeRecord(fixture.Url);
    WalkDetailPage(TPageLines(fixture.Euc), record);
    for (auto _ : state) {
        Text row = ComposeRow(record);
        benchmark::DoNotOptimize(row.data());
    }
}
BENCHMARK(BM_DetailPageRow)->Unit(benchmark::kMicrosecond);

// The station list answer of one office (one line of a few hundred bytes).
void BM_StationList(benchmark::State& state) {
    std::string answer =
        Euc(ReadFile(fs::path(MIRROWIN_BENCH_PAGES_DIR) / "site" / "station" / "_default.html"));
    TPageFile file(answer);
    TPageLines page;
    for (auto _ : state) {
        page.LoadFromFile(file.Path);
        Text names = ReadStationNames(page);
        benchmark::DoNotOptimize(names.data());
    }
    if (ReadStationNames(page).empty()) state.SkipWithError("no station read");
}
BENCHMARK(BM_StationList)->Unit(benchmark::kMicrosecond);

// A search result page of 1,500 offices: loaded from the download file, its count read and its
// links listed. Argument 0 searches 東京都, argument 1 京都府, whose search also looks below
// every link for offices of 東京都.
void BM_SearchList(benchmark::State& state) {
    const std::string prefecture = state.range(0) == 0 ? "東京都" : "京都府";
    const std::string euc = SearchListPage(prefecture, kListOffices);
    const Text areaName = Utf8ToNative(prefecture);
    TPageFile file(euc);
    TPageLines page;
    std::size_t links = 0;
    int hits = 0;
    for (auto _ : state) {
        page.LoadFromFile(file.Path);
        hits = ReadHitCount(page);
        std::vector<TOfficeLink> found = ListOfficeLinks(page, hits, areaName);
        links = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    if (hits != kListOffices || links != static_cast<std::size_t>(kListOffices)) {
        state.SkipWithError("the list page did not read as 1,500 offices");
    }
    state.SetLabel(prefecture == "京都府" ? "Kyoto" : "Tokyo");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(euc.size()));
}
BENCHMARK(BM_SearchList)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirrowin

BENCHMARK_MAIN();
