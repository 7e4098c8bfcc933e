// State and actions of the converter view: the form, one batch at a time, progress and log.
import { useCallback, useEffect, useState } from 'react';
import { invoke, listen, open } from './bridge';
import { appendLine, type Log, logLine } from './log_line';
import type { ConversionOptions, ConversionProgress, ConversionResult, OverwriteMode } from './records';
import { sendStartupReport } from './usage_report';

const FOLDERS_MISSING_ALERT = '入力フォルダと出力フォルダを選択してください';

export interface Converter {
  inputFolder: string;
  outputFolder: string;
  quality: number;
  overwriteMode: OverwriteMode;
  converting: boolean;
  progress: ConversionProgress | null;
  result: ConversionResult | null;
  log: Log;
  setInputFolder(text: string): void;
  setOutputFolder(text: string): void;
  setQuality(quality: number): void;
  setOverwriteMode(mode: OverwriteMode): void;
  pickInputFolder(): Promise<void>;
  pickOutputFolder(): Promise<void>;
  start(): Promise<void>;
}

async function pickFolder(title: string, set: (text: string) => void): Promise<void> {
  let chosen: string | null;
  try {
    chosen = await open({ directory: true, multiple: false, title });
  } catch {
    // A picker that fails behaves like one that was cancelled.
    return;
  }
  if (typeof chosen === 'string' && chosen !== '') set(chosen);
}

export function useConverter(): Converter {
  const [inputFolder, setInputFolder] = useState('');
  const [outputFolder, setOutputFolder] = useState('');
  const [quality, setQuality] = useState(90);
  const [overwriteMode, setOverwriteMode] = useState<OverwriteMode>('Skip');
  const [converting, setConverting] = useState(false);
  const [progress, setProgress] = useState<ConversionProgress | null>(null);
  const [result, setResult] = useState<ConversionResult | null>(null);
  const [log, setLog] = useState<Log>([]);

  useEffect(() => {
    const controller = new AbortController();
    void sendStartupReport(controller.signal);

    const subscription = listen<ConversionProgress>('conversion-progress', ({ payload }) => {
      setProgress(payload);
      if (payload.current_file !== '') {
        const line = logLine(`変換中: ${payload.current_file}`);
        setLog((lines) => appendLine(lines, line));
      }
    }).catch(() => {
      // Without a subscription the batch still runs and answers; it just shows no progress.
      return null;
    });

    return () => {
      controller.abort();
      // The listener id exists only once the listen call has answered.
      void subscription.then((unlisten) => unlisten?.()).catch(() => {
        // The page is going away; there is nobody left to tell.
      });
    };
  }, []);

  const start = useCallback(async () => {
    if (inputFolder === '' || outputFolder === '') {
      window.alert(FOLDERS_MISSING_ALERT);
      return;
    }
    setConverting(true);
    setProgress(null);
    setResult(null);
    setLog(appendLine([], logLine('変換を開始しました...')));
    const options: ConversionOptions = {
      input_folder: inputFolder,
      output_folder: outputFolder,
      quality,
      overwrite_mode: overwriteMode,
    };
    try {
      const answer = await invoke<ConversionResult>('convert_heic_to_jpg', { options });
      const line = logLine('変換が完了しました');
      setLog((lines) => appendLine(lines, line));
      setResult(answer);
    } catch (error) {
      const text = String(error);
      const line = logLine(`エラー: ${text}`);
      setLog((lines) => appendLine(lines, line));
      window.alert(`エラー: ${text}`);
    } finally {
      setConverting(false);
    }
  }, [inputFolder, outputFolder, quality, overwriteMode]);

  const pickInputFolder = useCallback(() => pickFolder('入力フォルダを選択', setInputFolder), []);
  const pickOutputFolder = useCallback(() => pickFolder('出力フォルダを選択', setOutputFolder), []);

  return {
    inputFolder,
    outputFolder,
    quality,
    overwriteMode,
    converting,
    progress,
    result,
    log,
    setInputFolder,
    setOutputFolder,
    setQuality,
    setOverwriteMode,
    pickInputFolder,
    pickOutputFolder,
    start,
  };
}
