// The real window with Inter, in Spanish, Indonesian and Chinese:
// every screen and state at both sizes (see layoutWalk.mjs).
import { test } from "node:test";
import { walkWindow } from "./layoutWalk.mjs";

test("the window with Inter: every screen in Spanish, Indonesian and Chinese at 1280 and 1100 px", () =>
  walkWindow({ font: "inter", languages: ["es", "id", "zh"] }));
