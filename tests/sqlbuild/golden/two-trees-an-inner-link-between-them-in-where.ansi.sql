SELECT 
  a.x
FROM 
  t1 a
  INNER JOIN t2 b ON a.k = b.k
  INNER JOIN t3 c ON b.m = c.m
  LEFT OUTER JOIN t4 d ON c.j = d.j
WHERE 
  c.n = a.n