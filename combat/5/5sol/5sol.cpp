/*
 * Turns a scenario's mission objects into script text and back. Loading binds a command and the
 * clock variable to a script and runs it; each object statement then calls SOLCreateObject, which
 * makes a task under the parent kept in g_parent. Saving walks the live task list, averages
 * positions per cluster for the map icons, lets each task type append its own arguments, and
 * writes files only once both texts are complete. A type's Load and Save must therefore agree on
 * argument order.
 */
#include "5sol/5sol.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0script/0script.h"
#include "0task/0task.h"
#include "0trace/0trace.h"
#include "5session/5pending.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace {

constexpr const char* kSource = "../5/5sol";

// The command callback has no parameter for the parent, so RunList passes it here and clears it
// when the script ends.
Task* g_parent = nullptr;

struct ScriptCloser {
  void operator()(Script* s) const { ScriptClose(s); }
};

// Keeps the trailing backslash so a file name can follow directly: scenario 3 gives "S3\", no
// session gives "S0\".
std::string ScenarioDir() {
  const Session* s = SessionGet();
  char dir[24];
  std::snprintf(dir, sizeof dir, "%s%d\\", "S", s ? s->nCurrentScenario : 0);
  return dir;
}

// Skips the rest of a statement up to its closing ")", outside strings.
void SkipStatement(const char*& cursor) {
  bool string = false;
  for (; *cursor; ++cursor) {
    if (*cursor == '"') string = !string;
    // The cursor stops on the ")" itself, or on the terminating zero if there is none.
    if (!string && *cursor == ')') return;
  }
}

void RunList(Task* parent, Script* s) {
  // Stays -1 when the script never sets the clock, and -1 is then stored in the session.
  int32_t tick = -1;
  ScriptAddCommand(s, "SOLCreateObject", &SOLCreateObject);
  ScriptBindInt(s, "nScenarioPlayTick", &tick);
  g_parent = parent;
  ScriptRun(s);
  g_parent = nullptr;
  SessionSetPlayTick(tick);
}

bool Listed(const Task* t) {
  return t->priority != -1 && t->id >= 0 && (t->listMask & (1u << 1)) != 0;
}

}  // namespace

int32_t SOLCreateObject(Script* s, ScriptSymbol*, const char*& cursor) {
  char name[32];
  ScriptReadString(name, cursor, 32, s);
  int32_t mode = SessionGetGameMode();
  // In modes 2 and 3 only start points are made; other statements are skipped so the script can go
  // on after them.
  if ((mode == 2 || mode == 3) && std::strcmp(name, "STARTPOINTMA") != 0 &&
      std::strcmp(name, "STARTPOINTR") != 0 && std::strcmp(name, "STARTPOINT") != 0) {
    SkipStatement(cursor);
    return 0;
  }
  Task* t = TaskCreateFromDef(g_parent, name);
  // Listed looks for this bit when saving.
  t->listMask |= 1u << 1;
  if (t->taskDef->type->Load) t->taskDef->type->Load(t, s, cursor);
  // Must follow Load, which may read the side. A byte of 255 is -1 when signed, so it counts as
  // unset and becomes 5.
  if (static_cast<int8_t>(t->side) < 0) t->side = 5;
  GameTrace("task+", "%s %d side %d cluster %d at %.0f %.0f %.0f", name, t->id, t->side,
             t->cluster, t->position.x, t->position.y, t->position.z);
  return 0;
}

void SolLoadText(Task* parent, const char* path, const char* text, size_t size) {
  std::unique_ptr<Script, ScriptCloser> s(ScriptOpenText(path, 25, text, size));
  RunList(parent, s.get());
}

void SolLoad(Task* parent, const char* name) {
  std::unique_ptr<Script, ScriptCloser> s(ScriptOpen(ScenarioDir().c_str(), 25, name, ".SOL"));
  RunList(parent, s.get());
}

bool SolBuildTexts(std::string& icons, std::string& list) {
  struct Icon {
    int32_t sumX, sumY, count, side;
  } acc[kSolIconClusters] = {};
  icons = "// ICON LIST\r\n\r\n";
  // The live list keeps tasks of one priority in the order they were made, so
  // a list read and saved again keeps its objects' order.
  for (int k = 0; k < TaskLists.count; ++k) {
    const Task* t = TaskLists.list[0][k];
    if (!Listed(t) || t->cluster < 0 || t->cluster >= kSolIconClusters) continue;
    Icon& a = acc[t->cluster];
    ++a.count;
    a.sumX += static_cast<int32_t>(t->position.x);
    a.sumY += static_cast<int32_t>(t->position.y);
    // Sides start at 0, so a negative one never wins.
    if (int32_t(int8_t(t->side)) > a.side) a.side = int8_t(t->side);
  }
  for (int c = 0; c < kSolIconClusters; ++c) {
    const Icon& a = acc[c];
    if (a.count <= 0) continue;
    int32_t side = a.side >= 0 && a.side < 10 ? a.side : 0;
    icons += ErrorFormat("CreateIcon(\r\n%d,\r\n\"%s\",\r\n%d, %d\r\n);\r\n\r\n", c,
                         TaskSideNames[side], a.sumX / a.count, a.sumY / a.count);
  }
  list = ErrorFormat(
      "// MISSION OBJECT LIST\r\n\r\n// Start time\r\nnScenarioPlayTick = %d;\r\n\r\n"
      "// Object list\r\n\r\n",
      SessionGetPlayTick());
  for (int k = 0; k < TaskLists.count; ++k) {
    Task* t = TaskLists.list[0][k];
    if (!Listed(t) || !t->taskDef) continue;
    list += ErrorFormat("SOLCreateObject(\r\n\"%s\",\r\n", t->taskDef->name);
    if (t->taskDef->type->Save) t->taskDef->type->Save(t, list);
    list += ");\r\n\r\n";
    // Checked after each object, so a false return can leave a cut list in the caller's string.
    if (list.size() > kSolTextMax) return false;
  }
  return icons.size() <= kSolTextMax;
}

void SolSave(const char* name, int32_t quiet) {
  std::string icons, list;
  std::string dir = ScenarioDir();
  // The list has a fixed room; a longer one is refused, and the saved state
  // already on disc is kept rather than overwritten with a cut list.
  if (!SolBuildTexts(icons, list))
    FatalError(ErrorFormat("Scenario object list \"%s%s.SOL\" would be longer than %zu bytes",
                           dir.c_str(), name, kSolTextMax)
                   .c_str(),
               kSource, __LINE__);
  // The caller's quiet flag reaches only the list; the icon file gets a fixed 1.
  FileWrite(icons.data(), dir.c_str(), name, ".ICO", int(icons.size()), 1);
  FileWrite(list.data(), dir.c_str(), name, ".SOL", int(list.size()), quiet);
  if (Session* s = SessionGet()) SessionSave(s);
}
