// The lines of the processing log, drawn run by run: React draws a run again only when it is a new one.
import { memo } from 'react';
import type { Log } from '../log_line';

// A full run stays the same array for the rest of the batch, so only the last run is drawn per line.
const LogRun = memo(function LogRun({ lines }: { lines: readonly string[] }) {
  return (
    <>
      {lines.map((line, index) => (
        <div className="log-entry" key={index}>
          {line}
        </div>
      ))}
    </>
  );
});

export function LogLines({ log }: { log: Log }) {
  return (
    <>
      {log.map((run, index) => (
        <LogRun key={index} lines={run} />
      ))}
    </>
  );
}
