// How an exporter has the texture file of one export item written: its export operation adopts this and writes the
// file where the item's texture path (or the texture folder) says.
#pragma once

#include <vector>

#include "SurfkitCore/PBRFilter/ExportItem.h"

namespace surfkit {

class SCNExporter;

class SCNExporterDelegate {
public:
    virtual ~SCNExporterDelegate() = default;

    // The items whose texture files the exporter is about to have written, one by one in this order, so that the
    // delegate may start on them; base: nothing.
    virtual void willWrite(const std::vector<ExportItem>&, SCNExporter&) {}
    // Writes the item's texture file for the exporter; true on success.
    virtual bool write(const ExportItem& item, SCNExporter& exporter) = 0;
};

} // namespace surfkit
