/*
 * Renders the charts one after another and stops at the first that cannot be written, so the
 * returned list names just the files before it.
 */
#include "chart_files.h"

#include <filesystem>

#include "chart_svg.h"
#include "files/atomic_file.h"

namespace quorvel::production {

std::vector<std::string> SaveChartsAsSvg(const std::string& folder, const std::vector<ReportChart>& charts,
                                         std::string& error) {
  std::vector<std::string> written;
  // A folder that already exists is no failure. `error` is assigned only on failure, so the caller
  // has to pass it in empty.
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (failure) {
    error = folder + ": " + failure.message();
    return written;
  }
  for (const ReportChart& chart : charts) {
    const std::string path = (std::filesystem::path(folder) / (chart.name + ".svg")).string();
    if (const std::error_code saved = WriteFileAtomically(path, ChartSvg(chart))) {
      error = path + ": " + saved.message();
      return written;
    }
    written.push_back(path);
  }
  return written;
}

}  // namespace quorvel::production
