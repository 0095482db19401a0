#include "capture/GridEditing.h"

#include "capture/Dupes.h"

namespace capture {

namespace {
// The grid's own failure (memory) part-way: the count display below still shows what the
// grid holds, and the command is over. The template's failures never get here.
template <class F> void guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        qWarning("A grid command stopped part-way: %s", e.what());
    }
}
} // namespace

void DeleteSelectedRows(TGridModel& grid, const std::vector<int>& selected,
                        const std::function<void()>& updatecount) {
    guarded([&] { grid.removeRowPositions(selected); });
    updatecount();
}

void ClearGrid(TGridModel& grid, const std::function<void()>& updatecount) {
    guarded([&] { grid.clearRows(); });
    updatecount();
}

void DeleteDuplicates(TGridModel& grid, ITemplateAccess& plugin,
                      const std::function<void()>& updatecount) {
    guarded([&] {
        const TDupeArray flags = GetDupes(plugin);
        grid.removeRowPositions(DuplicateRows(grid, flags));
    });
    updatecount();
}

} // namespace capture
