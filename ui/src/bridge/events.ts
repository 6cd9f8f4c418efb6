// Host events: the shell's event plugin calls a page function for every event emitted under a name.
import { hostInternals, invokeCommand, type HostEvent } from './host';

export type Unsubscribe = () => Promise<void>;

/** Subscribes a handler to a host event; the result drops it on both sides, page side first. */
export async function listenEvent<T>(
  event: string,
  handler: (event: HostEvent<T>) => void,
): Promise<Unsubscribe> {
  const internals = hostInternals();
  const handlerId = internals.transformCallback(handler as (event: HostEvent) => void, false);
  const eventId = await invokeCommand<number>('plugin:event|listen', {
    event,
    target: { kind: 'Any' },
    handler: handlerId,
  });
  return async () => {
    internals.events.unregisterListener(event, eventId);
    await invokeCommand('plugin:event|unlisten', { event, eventId });
  };
}
