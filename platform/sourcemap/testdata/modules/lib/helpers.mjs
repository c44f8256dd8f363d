export const weights = { peak: 20, idle: 1 };

export function pick(items) {
  const index = Math.floor(Math.random() * items.length);
  return items[index];
}

export function fail(reason) {
  throw new TypeError(`scenario failed: ${reason}`);
}
