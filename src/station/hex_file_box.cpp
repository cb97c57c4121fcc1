#include "hex_file_box.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "hex_preview.h"

namespace quorvel::station {

HexFileBox::HexFileBox(QWidget* parent) : SetupSection("HEX file", parent) {
  path_ = new QLineEdit(this);
  browse_ = new QPushButton("Choose...", this);
  summary_ = new QLabel(this);
  summary_->setTextFormat(Qt::PlainText);
  summary_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  summary_->setWordWrap(true);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(path_, 1);
  fileRow->addWidget(browse_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fileRow);
  layout->addWidget(summary_);

  connect(path_, &QLineEdit::editingFinished, this, [this] {
    Refresh();
    emit changed();
  });
  connect(browse_, &QPushButton::clicked, this, &HexFileBox::browse);
}

void HexFileBox::Show(const StationSetup& setup) { Choose(QString::fromStdString(setup.hexFile)); }

void HexFileBox::Fill(StationSetup& setup) const { setup.hexFile = path_->text().trimmed().toStdString(); }

void HexFileBox::SetEditable(bool editable) {
  path_->setEnabled(editable);
  browse_->setEnabled(editable);
}

void HexFileBox::Choose(const QString& path) {
  path_->setText(path);
  Refresh();
}

QStringList HexFileBox::Summary() const { return summary_->text().split('\n'); }

QString HexFileBox::Problem() const {
  if (path_->text().trimmed().isEmpty()) return "Choose the HEX file to program.";
  if (!loaded_) return "The HEX file does not load: " + summary_->text();
  return {};
}

void HexFileBox::Refresh() {
  const QString path = path_->text().trimmed();
  if (path.isEmpty()) {
    loaded_ = false;
    summary_->clear();
    return;
  }
  const HexPreview preview = PreviewHexFile(path.toStdString());
  loaded_ = preview.loaded;
  QStringList lines;
  for (const std::string& line : preview.lines) lines << QString::fromStdString(line);
  summary_->setText(lines.join('\n'));
}

}  // namespace quorvel::station
