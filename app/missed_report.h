#pragma once

// What a run missed, told in the window's boxes: the rules mirrowin-cli closes a run with, over
// the engine's record of the run (worker/run_report.h), in Japanese.
//
// Missed are a prefecture whose list gave fewer offices than the site reported (or could not be
// fetched at all), the requests that failed and the rows that lack something for it, and a
// column that every office's page fills but that is empty in every row of a long run.

#include <string>
#include <vector>

#include "worker/run.h"

namespace mirrowin {

// One line per fact, UTF-8; none when nothing was missed. For a run that an error or the stop
// request ended, only what that ending does not explain already: the lists that fell short for
// their own reasons and the empty columns.
std::vector<std::string> MissedFacts(const TRunOutcome& outcome);

// The completion question: exactly "情報の取得が完了しました。\n保存したファイルを開きますか？"
// when nothing was missed, else the facts between its two lines.
std::string CompletionQuestionText(const std::vector<std::string>& facts);

// A box's text with the facts after it (the text alone when there are none).
std::string WithMissedFacts(std::string text, const std::vector<std::string>& facts);

}  // namespace mirrowin
