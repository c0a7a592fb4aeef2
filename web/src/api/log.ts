// The one console line for a failed host call: "tovalo: <what> failed: <error>".
export function logFailure(what: string): (error: unknown) => void {
  return (error: unknown) => console.error(`tovalo: ${what} failed: ${String(error)}`);
}
