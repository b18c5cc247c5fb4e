// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ombrel {

// A vault's display settings, kept in its vault_cfg table.
struct VaultCfg {
    // |sortingMode| picks the key (1 time, 2 size, 3 type, 4 source path), a
    // negative value sorts descending, 0 keeps the stored order.
    int sortingMode = 1;
    int itemsPerRow = 3; // 1 (biggest tiles) to 5 (smallest)
    bool showFileNames = true;

    bool operator==(const VaultCfg&) const = default;
};

} // namespace ombrel
