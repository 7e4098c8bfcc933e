// Progress, summary, processing log and per-file errors of the current or last batch.
import { useLayoutEffect, useRef } from 'react';
import type { ConversionProgress, ConversionResult } from '../records';
import type { Log } from '../log_line';
import { LogLines } from './LogLines';

interface Props {
  converting: boolean;
  progress: ConversionProgress | null;
  result: ConversionResult | null;
  log: Log;
}

function percent(progress: ConversionProgress): number {
  return progress.total > 0 ? (progress.completed / progress.total) * 100 : 0;
}

export function ProgressCard({ converting, progress, result, log }: Props) {
  const logBox = useRef<HTMLDivElement>(null);

  // Follow the newest line even when the user had scrolled up.
  useLayoutEffect(() => {
    const box = logBox.current;
    if (box) box.scrollTop = box.scrollHeight;
  }, [log]);

  return (
    <div className="progress-section">
      <h2>{converting ? '変換中' : '変換完了'}</h2>
      {progress && !result && (
        <div className="progress-info">
          <p>{`進行状況: ${progress.completed} / ${progress.total}`}</p>
          <p>{`現在のファイル: ${progress.current_file}`}</p>
          <div className="progress-bar">
            <div className="progress-fill" style={{ width: `${percent(progress)}%` }} />
          </div>
        </div>
      )}
      {result && (
        <div className="result-summary">
          <p>{`総ファイル数: ${result.total_files}`}</p>
          <p>{`変換済み: ${result.converted}`}</p>
          <p>{`スキップ: ${result.skipped}`}</p>
        </div>
      )}
      {log.length > 0 && (
        <div className="log-section">
          <h3>処理ログ</h3>
          <div className="log-box" ref={logBox}>
            <LogLines log={log} />
          </div>
        </div>
      )}
      {result && result.errors.length > 0 && (
        <div className="errors">
          <h3>エラー:</h3>
          <ul>
            {result.errors.map((error, index) => (
              <li key={index}>{error}</li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
