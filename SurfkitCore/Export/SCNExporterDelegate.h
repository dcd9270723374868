// How an exporter has the texture file of one export item written: its export operation adopts this and writes the
// file where the item's texture path (or the texture folder) says.
#pragma once

#include "SurfkitCore/PBRFilter/ExportItem.h"

namespace surfkit {

class SCNExporter;

class SCNExporterDelegate {
public:
    virtual ~SCNExporterDelegate() = default;

    // Writes the item's texture file for the exporter; true on success.
    virtual bool write(const ExportItem& item, SCNExporter& exporter) = 0;
};

} // namespace surfkit
