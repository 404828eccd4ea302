#include "Bloblist.h"

TBlobListForm::TBlobListForm(QWidget* parent) : PlainWindow(QStringLiteral("Blob Analysis List"), parent) {}
