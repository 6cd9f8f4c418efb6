// Host events: the shell's event plugin calls a page function for every event emitted under a name.
import { hostInternals, invokeChecked, invokeCommand, type HostEvent } from './host';

export type Unsubscribe = () => Promise<void>;

/** Subscribes a handler to a host event; the result drops it on both sides, page side first. */
export async function listenEvent<T>(
  event: string,
  handler: (event: HostEvent<T>) => void,
): Promise<Unsubscribe> {
  const internals = hostInternals();
  const handlerId = internals.transformCallback(handler as (event: HostEvent) => void, false);
  const eventId = await invokeChecked(
    'plugin:event|listen',
    { event, target: { kind: 'Any' }, handler: handlerId },
    'a listener id',
    (answer): answer is number => Number.isSafeInteger(answer) && (answer as number) >= 0,
    // The callback must be registered before the listen names it, so a refused answer drops it again.
    (answer) => internals.events.unregisterListener(event, answer),
  );
  return async () => {
    internals.events.unregisterListener(event, eventId);
    await invokeCommand('plugin:event|unlisten', { event, eventId });
  };
}
