// The machine's process table as /proc shows it, read from outside the app: which processes a process
// started, and in what state each is (the web engine's processes are the app's direct children).
import { readdir, readFile } from "node:fs/promises";

/** A process's { pid, ppid, comm, state } (state as /proc says: R, S, T for stopped, Z for ended but not
 * yet reaped...), or null once it is gone. */
export async function processInfo(pid) {
  let stat;
  try {
    stat = await readFile(`/proc/${pid}/stat`, "latin1");
  } catch (error) {
    if (error.code === "ENOENT" || error.code === "ESRCH") return null;
    throw error;
  }
  // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so it ends at the last one.
  const close = stat.lastIndexOf(")");
  const [state, ppid] = stat.slice(close + 2).split(" ");
  return { pid, ppid: Number(ppid), comm: stat.slice(stat.indexOf("(") + 1, close), state };
}

/** The processes whose parent is pid, zombies included. */
export async function childProcesses(pid) {
  const found = [];
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const info = await processInfo(Number(name));
    if (info?.ppid === pid) found.push(info);
  }
  return found;
}

/** Whether a process as processInfo gave it still runs or waits stopped: not ended waiting to be reaped. */
export const running = (info) => info.state !== "Z" && info.state !== "X";

/** Whether pid still runs or waits stopped. */
export async function isAlive(pid) {
  const info = await processInfo(pid);
  return info !== null && running(info);
}
