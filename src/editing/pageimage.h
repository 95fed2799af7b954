// Pictures of page files: images through Qt's image plugins (JPEG, PNG, BMP,
// TIFF ...), PDF pages rendered with Poppler.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

bool IsPdfFile(const QString& FileName);
// Pages the file holds: a PDF's page count, 1 for a readable image, 0 otherwise.
int PageImageCount(const QString& FileName);
// Page Page (from 0) of the file, scaled down to fit Bound when Bound is valid
// (never scaled up); a null image when the file cannot be shown.
QImage LoadPageImage(const QString& FileName, const QSize& Bound = {}, int Page = 0);
